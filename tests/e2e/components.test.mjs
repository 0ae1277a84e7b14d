// The shared pieces every screen uses, driven as a person would in a real browser.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { join } from 'node:path';
import http from 'node:http';
import { useApp, resultsDir } from './support.mjs';

const app = useApp({ args: ['--dev'] });

test('without a session every address leads to the sign-in page, styled and without console errors', () =>
  app.page({ viewport: { width: 1366, height: 768 } }, async ({ page, errors }) => {
    for (const path of ['/', '/ventas', '/no-existe/en/absoluto']) {
      await page.goto(app.url + path);
      await page.waitForURL(/\/login$/);
    }
    assert.equal(await page.title(), 'Iniciar sesión · Quillmar');
    assert.equal(await page.locator('html').getAttribute('lang'), 'es');
    await page.evaluate(() => document.fonts.ready);
    assert.ok(await page.evaluate(() => document.fonts.check('16px "Plus Jakarta Sans"')));
    await page.screenshot({ path: join(resultsDir, 'start.png') });
    assert.deepEqual(errors, []);
  }));

test('notices: progress replaced in place by its result, errors and plain ones, closable', () =>
  app.page({}, async ({ page, errors }) => {
    await page.goto(app.url + '/_dev/componentes');
    await page.click('#gallery-success');
    const saved = page.locator('#notice-gallery-save');
    await saved.filter({ hasText: 'Cambios guardados' }).waitFor();
    assert.equal(await page.locator('#notice-gallery-save').count(), 1);  // one element, replaced
    assert.match(await saved.getAttribute('class'), /notice-success/);
    await page.click('#gallery-error');
    await page.locator('.notice-error', { hasText: 'No se pudo guardar' }).waitFor();
    await page.click('#gallery-plain');
    const plain = page.locator('.notice-plain', { hasText: 'Aviso informativo' });
    await plain.waitFor();
    await plain.locator('.notice-close').click();
    await plain.waitFor({ state: 'detached' });
    // Notices go away by themselves after 3 seconds.
    await page.locator('.notice-error').waitFor({ state: 'detached', timeout: 6000 });
    assert.deepEqual(errors, []);
  }));

test('the confirmation dialog guards a deletion: cancel sends nothing, confirm does', () =>
  app.page({}, async ({ page }) => {
    await page.goto(app.url + '/_dev/componentes');
    let deletes = 0;
    page.on('request', (r) => { if (r.method() === 'DELETE') deletes += 1; });
    await page.click('#gallery-delete');
    const dialog = page.locator('#qm-confirm');
    await dialog.waitFor({ state: 'visible' });
    assert.equal(await page.locator('#qm-confirm-title').textContent(), 'Eliminar registro');
    assert.equal(await page.locator('#qm-confirm-ok').textContent(), 'Eliminar');
    assert.match(await dialog.getAttribute('class'), /is-danger/);
    await page.screenshot({ path: join(resultsDir, 'confirm.png') });
    await page.keyboard.press('Escape');  // the keyboard closes it like Cancelar
    await dialog.waitFor({ state: 'hidden' });
    assert.equal(deletes, 0);

    await page.click('#gallery-delete');
    await page.click('#qm-confirm-ok');
    await page.locator('.notice-success', { hasText: 'Registro eliminado' }).waitFor();
    assert.equal(deletes, 1);

    // Defaults when a screen gives only the message.
    await page.click('#gallery-commit');
    assert.equal(await page.locator('#qm-confirm-title').textContent(), '¿Confirmas esta acción?');
    assert.equal(await page.locator('#qm-confirm-ok').textContent(), 'Confirmar');
    assert.equal(await page.locator('#qm-confirm-cancel').textContent(), 'Cancelar');
    await page.click('#qm-confirm-cancel');
  }));

test('the pager moves between pages and sizes without reloading the page', () =>
  app.page({}, async ({ page }) => {
    await page.goto(app.url + '/_dev/componentes');
    const info = page.locator('#gallery-table .pager-info');
    assert.equal(await info.textContent(), 'Mostrando 1 - 10 de 57 clientes');
    await page.evaluate(() => { window.__marker = 1; });
    await page.locator('#gallery-table .pager-btn', { hasText: 'Siguiente' }).click();
    await page.locator('#gallery-table .pager-info', { hasText: 'Mostrando 11 - 20 de 57 clientes' }).waitFor();
    await page.locator('#gallery-table .pager-btn', { hasText: '»' }).click();
    await page.locator('#gallery-table .pager-info', { hasText: 'Mostrando 51 - 57 de 57 clientes' }).waitFor();
    assert.match(page.url(), /page=6/);
    await page.selectOption('#pager-size-select', '25');
    await page.locator('#gallery-table .pager-info', { hasText: 'Mostrando 1 - 25 de 57 clientes' }).waitFor();
    assert.equal(await page.locator('#gallery-table tbody tr').count(), 25);
    assert.equal(await page.evaluate(() => window.__marker), 1);  // swapped in place, no reload
    await page.screenshot({ path: join(resultsDir, 'pager.png'), fullPage: true });
  }));

test('a state change without the page token is refused with a notice', () =>
  app.page({}, async ({ page }) => {
    await page.goto(app.url + '/_dev/componentes');
    await page.evaluate(() => document.querySelector('meta[name="csrf-token"]').setAttribute('content', 'falso'));
    await page.click('#gallery-plain');
    await page.locator('.notice-error', { hasText: 'Recarga la página' }).waitFor();
  }));

test('assets: brotli when accepted, plain otherwise, long cache for hashed names', async () => {
  const html = await (await fetch(app.url + '/login')).text();
  const css = html.match(/href="(\/assets\/style-[0-9a-f]+\.css)"/)[1];
  const br = await fetch(app.url + css, { headers: { 'accept-encoding': 'br' } });
  assert.equal(br.headers.get('content-encoding'), 'br');
  assert.equal(br.headers.get('cache-control'), 'public, max-age=31536000, immutable');
  assert.match(await br.text(), /Plus Jakarta Sans/);  // fetch decodes it: it is real brotli
  const plain = await fetch(app.url + css, { headers: { 'accept-encoding': 'identity' } });
  assert.equal(plain.headers.get('content-encoding'), null);
  assert.match(await plain.text(), /Plus Jakarta Sans/);
});

test('a page reached under a foreign host name is refused (DNS rebinding)', async () => {
  const { port } = new URL(app.url);
  const status = await new Promise((resolve, reject) => {
    http.get({ host: '127.0.0.1', port, path: '/', headers: { host: 'evil.example:' + port } }, (res) => {
      res.resume();
      resolve(res.statusCode);
    }).on('error', reject);
  });
  assert.equal(status, 403);
});
