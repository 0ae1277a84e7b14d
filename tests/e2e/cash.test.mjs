// The cash register as a cashier uses it, against the built-in sandbox service: a session opened
// with counted bills, an expense recorded, and the closing count that comes out short.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { join } from 'node:path';
import { useApp, resultsDir } from './support.mjs';

const app = useApp();

test('a cashier opens with counted bills, records an expense and closes short by the difference', () =>
  app.page({ viewport: { width: 1366, height: 900 }, user: 'cajero' }, async ({ page, errors }) => {
    await page.goto(app.url + '/caja');
    await page.locator('#caja-open-form').waitFor();
    assert.equal(await page.locator('#caja-state').textContent(), 'Caja Cerrada');

    // The typed cash gives way to the counter: one 100 bill and two of 20.
    await page.fill('#caja-open-cash', '75.00');
    await page.fill('#caja-open-card', '10');
    await page.locator('#caja-open-total', { hasText: '85.00' }).waitFor();
    await page.click('#caja-open-counter-toggle');
    await page.locator('#caja-open-counter-toggle', { hasText: 'Usando Contador' }).waitFor();
    await page.locator('#caja-open-total', { hasText: '10.00' }).waitFor();
    await page.fill('#caja-open-cnt-1', '1');
    await page.fill('#caja-open-cnt-3', '2');
    await page.locator('#caja-open-counter-total', { hasText: 'S/ 140.00' }).waitFor();
    await page.locator('#caja-open-total', { hasText: '150.00' }).waitFor();
    await page.screenshot({ path: join(resultsDir, 'cash-opening-counter.png') });
    await page.click('#caja-open-submit');
    await page.locator('#qm-notices .notice-success', { hasText: 'Caja abierta correctamente' }).waitFor();
    await page.locator('#caja-state', { hasText: 'Caja Abierta' }).waitFor();
    await page.locator('#shell-cash-state', { hasText: 'Caja abierta' }).waitFor();
    assert.match(await page.locator('#caja-initial').textContent(), /Efectivo inicial\s*S\/ 140\.00/);

    // An expense paid from the drawer.
    await page.goto(app.url + '/caja/movimientos');
    await page.click('#misc-new');
    await page.locator('#misc-dialog').waitFor();
    const key = await page.inputValue('#misc-key');
    assert.match(key, /^qm_tx_\d{13}_[1-9]\d{3}$/);
    await page.fill('#misc-amount', '25.50');
    await page.selectOption('#misc-account', { index: 1 });
    await page.selectOption('#misc-cat', 'Servicios');
    await page.fill('#misc-note', 'Recibo de luz');
    await page.click('#misc-submit');
    await page.locator('#qm-notices .notice-success', { hasText: 'Movimiento registrado correctamente' }).waitFor();
    await page.locator('#misc-dialog').waitFor({ state: 'detached' });
    const row = page.locator('#misc-table tbody tr', { hasText: 'Recibo de luz' });
    await row.waitFor();
    assert.match(await row.textContent(), /- S\/ 25\.50/);
    assert.equal(await page.locator('#misc-table tbody tr').count(), 1);

    // The count: 110.00 in cash and the 10.00 of cards, against 140.00 − 25.50 + 10.00 in the system.
    await page.goto(app.url + '/caja');
    await page.locator('#caja-detail-table', { hasText: 'Gasto Vario' }).waitFor();
    await page.click('#caja-close');
    await page.locator('#caja-close-dialog').waitFor();
    assert.equal(await page.locator('#caja-close-theoretical').textContent(), 'S/ 124.50');
    await page.fill('#caja-close-cash', '110');
    await page.fill('#caja-close-card', '10');
    // The difference follows what is typed.
    await page.locator('#caja-close-difference', { hasText: 'S/ -4.50' }).waitFor();
    assert.equal(await page.locator('#caja-close-verdict').textContent(), '↓ Faltante en caja');
    await page.fill('#caja-close-note', 'Faltan monedas');
    await page.click('#caja-close-submit');
    await page.locator('#caja-result').waitFor();
    await page.locator('#caja-close-dialog').waitFor({ state: 'detached' });
    assert.equal(await page.locator('#caja-verdict').textContent(), '📉 Faltante de S/ 4.50');
    assert.equal(await page.locator('#caja-result-real').textContent(), 'S/ 120.00');
    assert.match(await page.locator('#caja-result-pdf').getAttribute('href'), /^\/caja\/arqueo\.pdf\?id=\d+$/);
    await page.locator('#shell-cash-state', { hasText: 'Abrir caja' }).waitFor();
    await page.screenshot({ path: join(resultsDir, 'cash-closed.png'), fullPage: true });
    assert.deepEqual(errors, []);
  }));
