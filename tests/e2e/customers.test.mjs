// The customers screen as a person uses it, against the built-in sandbox service: a customer
// registered from its RUC, and a debt collected in part.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { join } from 'node:path';
import { useApp, resultsDir } from './support.mjs';

const app = useApp();
const owner = { viewport: { width: 1366, height: 850 }, user: 'dueno' };

test('a customer is registered from its RUC after a refused number, and is found in the list', () =>
  app.page(owner, async ({ page, errors }) => {
    await page.goto(app.url + '/clientes');
    await page.click('#customers-new');
    await page.locator('#customer-form-dialog').waitFor();
    await page.selectOption('#customer-tipodoc', { label: 'RUC' });

    // A RUC whose check digit is wrong: refused in Spanish, and nothing typed is lost.
    await page.fill('#customer-numdoc', '20999012124');
    await page.fill('#customer-name', 'Pesquera a mano');
    await page.fill('#customer-phone', '043 321654');
    await page.click('#customer-save');
    await page.locator('#customer-numdoc-error', { hasText: 'El RUC no es válido' }).waitFor();
    assert.equal(await page.inputValue('#customer-numdoc'), '20999012124');
    assert.equal(await page.inputValue('#customer-name'), 'Pesquera a mano');
    assert.equal(await page.inputValue('#customer-phone'), '043 321654');
    assert.equal(await page.inputValue('#customer-tipodoc'), '6');

    // The right number, looked up: SUNAT's name and address replace what was typed; the phone stays.
    await page.fill('#customer-numdoc', '20999012125');
    await page.click('#customer-lookup');
    await page.locator('#qm-notices .notice-success', { hasText: 'RUC verificado en SUNAT' }).waitFor();
    assert.equal(await page.inputValue('#customer-name'), 'PESQUERA BAHIA BLANCA S.A.');
    assert.match(await page.inputValue('#customer-address'), /^AV\. LOS PESCADORES NRO\. 150 ZONA INDUSTRIAL.*CHIMBOTE/);
    assert.equal(await page.inputValue('#customer-phone'), '043 321654');
    assert.equal(await page.locator('#customer-numdoc-error').count(), 0);
    await page.screenshot({ path: join(resultsDir, 'customers-form-lookup.png') });

    // Saved with a portal account: its credentials are shown once.
    await page.click('#customer-save');
    await page.locator('#qm-notices .notice-success', { hasText: 'Cliente creado' }).waitFor();
    await page.locator('#portal-credentials').waitFor();
    assert.equal(await page.locator('#portal-credentials-user').textContent(), '20999012125');
    assert.ok((await page.locator('#portal-credentials-password').textContent()).trim().length >= 6);
    await page.locator('#portal-credentials button', { hasText: 'Listo' }).click();
    await page.locator('#portal-credentials').waitFor({ state: 'hidden' });

    await page.fill('#customers-q', '20999012125');
    const card = page.locator('.customer-card', { hasText: 'PESQUERA BAHIA BLANCA S.A.' });
    await page.waitForFunction(() => document.querySelectorAll('#customers-list .customer-card').length === 1);
    await card.waitFor();
    assert.match(await card.textContent(), /RUC\s+20999012125/);
    assert.match(await card.textContent(), /043 321654/);
    assert.match(page.url(), /q=20999012125/);
    await page.screenshot({ path: join(resultsDir, 'customers-created.png') });
    assert.deepEqual(errors, []);
  }));

test('a debt is collected in part: too much is refused, the rest stays owed to the cent', () =>
  app.page(owner, async ({ page, errors }) => {
    await page.goto(app.url + '/clientes');
    await page.click('#customers-tab-debts');
    await page.waitForURL(/tab=deudas/);
    const debtor = page.locator('.debtor-card', { hasText: 'José Luis Ramírez Torres' });
    await debtor.waitFor();
    const debtOf = () => debtor.locator('.debtor-figure', { hasText: 'Deuda' }).locator('strong').textContent();
    assert.equal(await debtOf(), 'S/ 200.50');
    const owedBefore = await page.locator('#debts-owed').textContent();

    await debtor.getByRole('button', { name: 'Cobrar' }).click();
    const dialog = page.locator('#collection-dialog');
    await dialog.waitFor();
    assert.equal(await page.locator('#collection-customer').textContent(), 'José Luis Ramírez Torres');
    assert.equal(await page.locator('#collection-debt').textContent(), 'S/ 200.50');
    assert.equal(await page.locator('#collection-count').textContent(), '2 facturas pendientes');

    // A cent over is taken as rounding; two are refused.
    await page.fill('#collection-amount', '200.52');
    await page.click('#collection-submit');
    await page.locator('#collection-error', { hasText: 'El monto no puede superar la deuda (S/ 200.50)' }).waitFor();
    assert.equal(await page.inputValue('#collection-amount'), '200.52');

    await page.fill('#collection-amount', '50.25');
    await page.locator('#collection-partial-line', { hasText: 'Pago parcial: quedará pendiente S/ 150.25' }).waitFor();
    await page.fill('#collection-note', 'Abono en tienda');
    await page.screenshot({ path: join(resultsDir, 'customers-collection.png') });
    await page.click('#collection-submit');
    await page.locator('#qm-notices .notice-success', { hasText: 'Pago registrado correctamente' }).waitFor();
    await dialog.waitFor({ state: 'hidden' });

    // The list reloads by itself: the card and the total drop by exactly what was collected.
    await debtor.locator('.debtor-figure', { hasText: 'Deuda' }).locator('strong', { hasText: 'S/ 150.25' }).waitFor();
    const cents = (text) => Math.round(Number(text.replace(/[^0-9.]/g, '')) * 100);
    assert.equal(cents(await page.locator('#debts-owed').textContent()), cents(owedBefore) - 5025);

    await page.screenshot({ path: join(resultsDir, 'customers-debts-after.png') });

    // The collection is listed among the recent ones with its amount.
    await page.click('#debts-recent');
    const row = page.locator('#cobros-recent tbody tr', { hasText: 'S/ 50.25' }).first();
    await row.waitFor();
    assert.match(await row.textContent(), /José Luis Ramírez Torres[\s\S]*Efectivo/);
    await page.screenshot({ path: join(resultsDir, 'customers-debt-collected.png') });
    assert.deepEqual(errors, []);
  }));
