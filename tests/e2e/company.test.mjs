// The company screens as the owner uses them, against the built-in sandbox service: a series
// added on "Mi Empresa" belongs to its branch, and the branches screen shows it there.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { join } from 'node:path';
import { useApp, resultsDir } from './support.mjs';

const app = useApp();

const seriesText = (panel) => panel.locator('tbody tr td:first-child').allTextContents();

test('a boleta series added on the company screen shows in its branch, not in the other one', () =>
  app.page({ viewport: { width: 1366, height: 900 }, user: 'dueno' }, async ({ page, errors }) => {
    await page.goto(app.url + '/empresa');
    const panel = page.locator('#company-page .company-series');
    await panel.waitFor();
    assert.deepEqual(await seriesText(panel), ['B001', 'F001', 'N001', 'T001']);

    await panel.getByRole('button', { name: '+ Nueva Serie' }).click();
    const dialog = page.locator('#series-dialog');
    await dialog.waitFor();
    await page.selectOption('#series-type', { label: 'Boleta Electrónica (B001)' });

    // Numbers are the company's: another branch's series is refused and the dialog keeps it.
    await page.fill('#series-serie', 'b002');
    assert.equal(await page.inputValue('#series-serie'), 'B002');  // typed in capitals
    await page.click('#series-submit');
    await page.locator('#qm-notices .notice-error', { hasText: 'La serie B002 ya existe' }).waitFor();
    assert.ok(await dialog.isVisible());
    assert.equal(await page.inputValue('#series-serie'), 'B002');
    assert.equal(await page.inputValue('#series-type'), 'B');

    await page.fill('#series-serie', 'b003');
    await page.click('#series-submit');
    await page.locator('#qm-notices .notice-success', { hasText: 'Serie creada con éxito' }).waitFor();
    await dialog.waitFor({ state: 'hidden' });
    const added = panel.locator('tbody tr', { hasText: 'B003' });
    await added.waitFor();
    assert.match(await added.textContent(), /Boleta Electrónica \(B001\)[\s\S]*Activa/);
    assert.deepEqual(await seriesText(panel), ['B001', 'B003', 'F001', 'N001', 'T001']);
    await page.screenshot({ path: join(resultsDir, 'company-series-added.png') });
    // The screen scrolls inside the frame; the window itself never shows space past it.
    const windowOverflow = await page.evaluate(() => document.documentElement.scrollHeight - innerHeight);

    // The branches screen: each branch's panel loads when unfolded.
    await page.goto(app.url + '/sucursales');
    const main = page.locator('.branch-card', { has: page.locator('h2', { hasText: /^Sede Principal$/ }) });
    const north = page.locator('.branch-card', { has: page.locator('h2', { hasText: /^Sede Norte$/ }) });
    await main.locator('.branch-series summary').click();
    const mainPanel = main.locator('.company-series');
    await mainPanel.locator('tbody tr', { hasText: 'B003' }).waitFor();
    assert.deepEqual(await seriesText(mainPanel), ['B001', 'B003', 'F001', 'N001', 'T001']);
    await north.locator('.branch-series summary').click();
    const northPanel = north.locator('.company-series');
    await northPanel.locator('tbody tr').first().waitFor();
    assert.deepEqual(await seriesText(northPanel), ['B002', 'F002', 'N002', 'T002']);
    await main.scrollIntoViewIfNeeded();
    await page.screenshot({ path: join(resultsDir, 'company-branch-series.png') });
    assert.deepEqual(errors, []);
    assert.equal(windowOverflow, 0, 'the window scrolls past the company screen');
  }));
