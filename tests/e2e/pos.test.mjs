// "Nueva Venta" as a cashier uses it, against the built-in sandbox service: two products scanned
// by their code, a quantity typed, a company as customer (factura), a global discount, the totals.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { join } from 'node:path';
import { useApp, settled, openCashIfAsked, resultsDir, withServer, withPage, openBranch } from './support.mjs';

const app = useApp();

test('a cashier scans two products, sells them on factura to a company with a discount', () =>
  app.page({ viewport: { width: 1366, height: 900 }, user: 'cajero', prints: true }, async ({ page, errors }) => {
    // The cash session is closed: the sale screen asks for the opening amounts first.
    await page.goto(app.url + '/ventas');
    await page.locator('#pos-gate', { hasText: 'Apertura de Caja' }).waitFor();
    await page.screenshot({ path: join(resultsDir, 'pos-cash-gate.png') });
    await page.fill('#pos-open-cash', '100');
    await page.click('#pos-gate-open-submit');
    await page.locator('#pos-gate').waitFor({ state: 'detached' });
    await page.locator('#pos-side #pos-number').waitFor();
    const search = page.locator('#pos-search');
    await search.waitFor();
    assert.equal(await page.locator('#pos-number').textContent(), 'B001-00000001');
    assert.equal(await page.locator('#pos-customer-name').textContent(), 'CLIENTES VARIOS');
    assert.ok(await page.locator('#pos-charge').isDisabled());

    // A scanner types the code and presses Enter; the field empties after each addition.
    // The product has a minimum price too: the price dialog asks, Enter takes the normal price.
    await search.fill('P0001');
    await search.press('Enter');
    await page.locator('#price-chooser', { hasText: 'Seleccionar precio' }).waitFor();
    await page.screenshot({ path: join(resultsDir, 'pos-price-chooser.png') });
    await page.keyboard.press('Enter');
    await page.locator('#pos-line-1').waitFor();
    await page.waitForFunction(() => !document.querySelector('dialog[open]'));
    await page.waitForFunction(() => document.querySelector('#pos-search').value === '');
    await search.pressSequentially('P0002');
    await search.press('Enter');
    await page.locator('#price-chooser').waitFor();
    await page.keyboard.press('Enter');
    await page.locator('#pos-line-2').waitFor();
    await page.locator('#pos-total', { hasText: 'PEN 13.70' }).waitFor();
    // The card of a product in the cart says so.
    await page.locator('#pos-card-1', { hasText: '✓ CARGADO' }).waitFor();

    // Three of the second one, typed (once the panel has settled).
    await settled(page);
    await page.fill('#pos-line-2 .pos-line-qty', '3');
    await page.press('#pos-line-2 .pos-line-qty', 'Tab');
    await page.locator('#pos-total', { hasText: 'PEN 22.10' }).waitFor();
    assert.equal(await page.locator('#pos-op-gravada').textContent(), 'PEN 18.73');
    assert.equal(await page.locator('#pos-igv').textContent(), 'PEN 3.37');

    // A company as customer: the document becomes a factura.
    await page.click('#pos-assign-customer');
    await page.locator('#picker-q').waitFor();
    await page.fill('#picker-q', '20999543210');
    const hit = page.locator('#picker-hits .picker-hit', { hasText: 'Distribuidora Los Andes' });
    await hit.waitFor();
    await hit.click();
    await page.locator('#pos-customer-doc', { hasText: 'RUC 20999543210' }).waitFor();
    await page.locator('#pos-number', { hasText: 'F001-00000001' }).waitFor();
    assert.equal(await page.locator('#pos-type-F').getAttribute('aria-pressed'), 'true');

    // 10 % off the whole sale.
    await page.selectOption('#pos-discount-kind', 'percent');
    // Only the totals change: the field keeps its place (and its focus) while the answer lands.
    await settled(page);
    // Typed, the totals follow after a short pause; no need to leave the field.
    await page.fill('#pos-discount-value', '10');
    await page.locator('#pos-discount-applied', { hasText: 'PEN -2.21' }).waitFor();
    assert.equal(await page.locator('#pos-total').textContent(), 'PEN 19.89');
    assert.equal(await page.locator('#pos-op-gravada').textContent(), 'PEN 16.86');
    assert.equal(await page.locator('#pos-igv').textContent(), 'PEN 3.03');
    await page.screenshot({ path: join(resultsDir, 'pos.png') });

    // Charged: paid with a 20, the factura is issued and its ticket shown.
    await page.click('#pos-charge');
    await page.locator('#payment-dialog', { hasText: 'Cobrar venta' }).waitFor();
    assert.equal(await page.locator('#payment-total').textContent(), 'PEN 19.89');
    await page.fill('#payment-line-0 .payment-amount', '20');
    await page.press('#payment-line-0 .payment-amount', 'Tab');
    await page.locator('#payment-change', { hasText: 'PEN 0.11' }).waitFor();
    await page.click('#payment-confirm');
    await page.locator('#payment-success', { hasText: 'Venta Exitosa' }).waitFor();
    assert.match(await page.locator('#payment-success').textContent(), /F001-00000001/);
    await page.waitForTimeout(800);  // the ticket's preview loads
    await page.screenshot({ path: join(resultsDir, 'pos-issued.png') });
    // The branch prints through the browser: the ticket went to print by itself.
    await page.waitForFunction(() => (window.__qmPrints ?? 0) >= 1, null, { timeout: 6000 });
    await page.click('#payment-success [data-close-dialog]');
    // The next sale is for the walk-in customer again: a boleta.
    await page.locator('#pos-number', { hasText: 'B001-00000001' }).waitFor();
    await page.locator('#pos-cart-empty').waitFor();
    assert.deepEqual(errors, []);
  }));

test('the form layout: keyboard list, customer by DNI, sale in dollars', () =>
  app.page({ viewport: { width: 1366, height: 900 }, user: 'dueno', prints: true }, async ({ page, errors }) => {
    await page.goto(app.url + '/ventas');
    await openCashIfAsked(page, '50');
    await page.locator('#pos-hint', { hasText: 'Prueba el formato Formulario' }).waitFor();
    await page.click('#pos-hint button:has-text("Probar Formulario")');
    await page.locator('#pos-hint', { hasText: 'Estás probando el formato Formulario' }).waitFor();
    await page.keyboard.press('Escape');
    await page.locator('#pos-lines', { hasText: 'Producto / descripción' }).waitFor();

    // Typing lists the matches; the arrows choose, Enter adds (after the price dialog).
    const search = page.locator('#pos-search');
    await search.click();
    await search.pressSequentially('azucar');
    await page.locator('#pos-form-results .pos-list-row').first().waitFor();
    await page.locator('#pos-form-results', { hasText: 'Stock sede actual: ' }).waitFor();
    await search.press('ArrowDown');
    await search.press('Enter');
    await page.locator('#price-chooser').waitFor();
    await page.keyboard.press('Enter');
    await page.locator('#pos-line-2').waitFor();

    // A DNI typed in the customer box finds the registered customer.
    const box = page.locator('#pos-customer-search');
    await box.fill('');
    await box.pressSequentially('45781236');
    await page.locator('#qm-notices .notice-success', { hasText: 'Cliente encontrado en tus registros.' }).waitFor();
    assert.equal(await page.inputValue('#pos-customer-search'), 'María Elena Quispe Huamán');

    // Dollars: the line's price follows today's rate and "T.C." shows it.
    await settled(page);
    await page.selectOption('#pos-currency', 'USD');
    await page.locator('#pos-total', { hasText: 'USD' }).waitFor();
    assert.equal(await page.inputValue('#pos-rate'), '3.719');
    assert.equal(await page.inputValue('#pos-line-2 .pos-line-price'), '1.13');  // 4.20 / 3.719
    await page.screenshot({ path: join(resultsDir, 'pos-form.png'), fullPage: true });
    assert.deepEqual(errors, []);
  }));

// A program of its own: the cashier's cash session must still be closed, and the profile new.
test('a first visit: the cash panel alone and in view, then a sale made with the keyboard only', () =>
  withServer(['--sandbox'], (server) =>
    withPage(app.browser, { url: server.url, viewport: { width: 1366, height: 768 }, prints: true }, async ({ page, errors }) => {
      // Signed in, straight to the sale screen: the tour has not been seen yet.
      await openBranch(page, server.url, 'cajero', 'Sede Principal');
      await page.goto(server.url + '/ventas');
      await page.locator('#pos-gate', { hasText: 'Apertura de Caja' }).waitFor();
      await page.waitForTimeout(2000);  // past the moment the tour would start
      const submit = await page.locator('#pos-gate-open-submit').boundingBox();
      assert.ok(submit && submit.y >= 0 && submit.y + submit.height <= 768, `"Abrir Caja" fuera de la vista: ${JSON.stringify(submit)}`);
      assert.equal(await page.locator('#qm-tour-layer').count(), 0);
      assert.equal(await page.locator('#pos-hint:popover-open').count(), 0);

      // The cash opened: the tour comes next, alone; the invitation after it.
      await page.fill('#pos-open-cash', '100');
      await page.click('#pos-gate-open-submit');
      await page.locator('#qm-tour-layer').waitFor();
      assert.equal(await page.locator('#pos-hint:popover-open').count(), 0);
      await page.locator('#qm-tour-layer .tour-close').click();
      await page.locator('#pos-hint:popover-open', { hasText: 'Prueba el formato Formulario' }).waitFor();
      await Promise.all([
        page.waitForResponse((r) => r.url().endsWith('/ventas/modo/no-invitar')),
        page.click('#pos-hint-later'),
      ]);
      // "Ahora no" is remembered.
      await page.reload();
      await page.locator('#pos-side #pos-number').waitFor();
      await page.waitForLoadState('networkidle');
      assert.equal(await page.locator('#pos-hint').count(), 0);

      // Scanned, charged with F2, issued with Enter, closed with Escape: back to the search.
      const search = page.locator('#pos-search');
      await page.waitForFunction(() => document.activeElement?.id === 'pos-search');
      await page.keyboard.type('P0001');
      await page.keyboard.press('Enter');
      await page.locator('#price-chooser, #pos-line-1').first().waitFor();
      if (await page.locator('#price-chooser').count()) await page.keyboard.press('Enter');
      await page.locator('#pos-line-1').waitFor();
      await page.waitForFunction(() => !document.querySelector('dialog[open]'));
      await settled(page);
      assert.equal(await search.inputValue(), '');
      assert.equal(await page.getAttribute('#pos-charge', 'aria-keyshortcuts'), 'F2');
      await page.keyboard.press('F2');
      await page.locator('#payment-dialog', { hasText: 'Cobrar venta' }).waitFor();
      await page.waitForFunction(() => document.activeElement?.matches('#payment-line-0 .payment-amount'));
      await page.keyboard.press('Enter');
      await page.locator('#payment-success', { hasText: 'Venta Exitosa' }).waitFor();
      // The ticket went to print by itself, and the keyboard stayed with the dialog.
      await page.waitForFunction(() => (window.__qmPrints ?? 0) >= 1, null, { timeout: 6000 });
      await page.keyboard.press('Escape');
      await page.locator('#payment-success').waitFor({ state: 'detached' });
      await page.waitForFunction(() => document.activeElement?.id === 'pos-search');
      await page.locator('#pos-cart-empty').waitFor();
      assert.deepEqual(errors, []);
    })));
