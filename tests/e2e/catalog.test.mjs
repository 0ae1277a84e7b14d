// The catalog as a person uses it, against the built-in sandbox service: a product registered
// in the editor, found by typing its name without accents, and its stock adjusted.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { join } from 'node:path';
import { useApp, resultsDir } from './support.mjs';

const app = useApp();

test('a product registered in the editor is found without accents, and its stock adjusted changes its badge', () =>
  app.page({ viewport: { width: 1366, height: 850 }, user: 'dueno' }, async ({ page, errors }) => {
    await page.goto(app.url + '/inventario');
    await page.locator('#catalog-table').waitFor();

    await page.click('#catalog-new');
    const editor = page.locator('#product-editor');
    await editor.waitFor();
    assert.equal(await page.locator('#product-editor-title').textContent(), 'Registro de Nuevo Producto/Servicio');
    await page.fill('#product-name', 'Café orgánico tostado 250 g');
    await page.selectOption('#product-category', { label: 'Abarrotes' });
    await page.fill('#product-cost', '15');
    await page.fill('#product-price', '24.50');
    await page.fill('#product-qty', '8');
    await page.screenshot({ path: join(resultsDir, 'catalog-editor.png') });
    await page.click('#product-save');
    await page.locator('#qm-notices .notice-success', { hasText: 'Producto creado' }).waitFor();
    await editor.waitFor({ state: 'detached' });

    // Typed without accents and in capitals, as a cashier would.
    await page.fill('#catalog-q', 'CAFE ORGANICO');
    const row = page.locator('#catalog-table tbody tr', { hasText: 'Café orgánico tostado 250 g' });
    await row.waitFor();
    await page.waitForFunction(() => document.querySelectorAll('#catalog-table tbody tr').length === 1);
    assert.match(page.url(), /q=CAFE(\+|%20)ORGANICO/);
    assert.equal(await row.locator('.catalog-badge').textContent(), 'Bajo');
    assert.equal(await row.locator('.catalog-stock').textContent(), '8.00 NIU');
    assert.match(await row.textContent(), /Abarrotes/);
    assert.match(await row.textContent(), /S\/ 24\.50/);

    // The adjustment refuses a quantity of 0 before sending anything, then enters 5 units.
    await row.locator('.catalog-adjust').click();
    const dialog = page.locator('#stock-adjustment');
    await dialog.waitFor();
    assert.equal(await page.locator('#stock-adjustment-product').textContent(), 'Café orgánico tostado 250 g');
    assert.equal(await page.locator('#stock-adjustment-current').textContent(), '8.00 NIU');
    await page.fill('#stock-adjustment-qty', '0');
    await page.click('#stock-adjustment-submit');
    await page.locator('#stock-adjustment-error', { hasText: 'Ingrese una cantidad válida' }).waitFor();
    await page.fill('#stock-adjustment-qty', '5');
    await page.selectOption('#stock-adjustment-reason', 'AJUSTE DE INVENTARIO');
    await page.screenshot({ path: join(resultsDir, 'catalog-adjustment.png') });
    await page.click('#stock-adjustment-submit');
    await page.locator('#qm-notices .notice-success', { hasText: 'Stock ajustado y registrado en Kardex' }).waitFor();
    await dialog.waitFor({ state: 'detached' });

    // The list reloads by itself: 13 units is no longer low stock.
    await row.locator('.catalog-stock', { hasText: '13.00 NIU' }).waitFor();
    assert.equal(await row.locator('.catalog-badge').textContent(), 'Stock');
    await page.screenshot({ path: join(resultsDir, 'catalog-after-adjustment.png') });
    assert.deepEqual(errors, []);
  }));
