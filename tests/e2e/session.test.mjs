// Sign-in, workspace, company switcher, sign-out, registration and password recovery,
// as a person does them, against the built-in sandbox service.
import { test, after } from 'node:test';
import assert from 'node:assert/strict';
import { mkdtempSync, readFileSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { startServer, useBrowser, withPage, withServer, signIn, closeTour, resultsDir } from './support.mjs';

// Each test has a program of its own: what one does to the sandbox is not seen by the next.
const chromium = useBrowser();
const dataDir = mkdtempSync(join(tmpdir(), 'qm-session-'));
after(() => rmSync(dataDir, { recursive: true, force: true }));

test('sign in, choose a branch, survive a restart, switch company, sign out', async () => {
  let server = await startServer(['--sandbox'], dataDir);
  try {
    await withPage(chromium.browser, { viewport: { width: 1280, height: 800 } }, async ({ page, errors }) => {
      await signIn(page, server.url, 'dueno', 'nada');
      await page.locator('#login-error').waitFor();
      assert.equal(await page.inputValue('#login-username'), 'dueno');  // the user name stays

      await page.fill('#login-password', 'demo1234');
      await page.click('#login-submit');
      await page.waitForURL(/\/select-workspace$/);
      assert.match(await page.locator('#workspace-welcome').textContent(), /^Bienvenido, /);
      await page.screenshot({ path: join(resultsDir, 'workspace.png') });
      await page.locator('.workspace-branch', { hasText: 'Sede Norte' }).locator('button').click();
      await page.waitForURL((u) => new URL(u).pathname === '/');
      await page.locator('#shell-workspace', { hasText: 'Sede Norte' }).waitFor();
      await closeTour(page);

      // A restart of the program resumes the session (once the page has finished asking).
      await page.waitForLoadState('networkidle');
      await server.stop();
      server = await startServer(['--sandbox'], dataDir);
      await page.goto(server.url + '/');
      await page.locator('#shell-workspace', { hasText: 'Sede Norte' }).waitFor();

      // The company switcher: the current branch makes no change; another one switches.
      await page.click('#shell-company');
      await page.locator('#switcher-dialog').waitFor();
      assert.match(await page.locator('#switcher-active').textContent(), /Activo: .* · Sede Norte/);
      assert.equal(await page.locator('#switcher-submit').textContent(), 'Empresa actual');
      await page.screenshot({ path: join(resultsDir, 'switcher.png') });
      await page.selectOption('#switcher-branch', { label: 'Sede Principal (0000)' });
      await page.locator('#switcher-submit', { hasText: 'Ingresar' }).waitFor();
      await page.click('#switcher-submit');
      await page.locator('#shell-workspace', { hasText: 'Sede Principal' }).waitFor();
      await page.locator('.notice-success', { hasText: 'Cambiado a ' }).waitFor();

      await page.click('#shell-logout');
      await page.waitForURL(/\/login$/);
      await page.goto(server.url + '/select-workspace');
      await page.waitForURL(/\/login$/);

      // A cashier only sees the branch it works in.
      await signIn(page, server.url, 'cajero');
      await page.waitForURL(/\/select-workspace$/);
      assert.equal(await page.locator('.workspace-branch', { hasText: 'Sede Norte' }).count(), 0);
      assert.equal(await page.locator('.workspace-branch', { hasText: 'Sede Principal' }).count(), 1);
      assert.deepEqual(errors.filter((e) => !e.includes('401')), []);
    });
  } finally {
    await server.stop();
  }
});

test('registration in two steps, then password recovery through the sandbox mailbox', () =>
  withServer(['--sandbox'], (server) => withPage(chromium.browser, {}, async ({ page }) => {
    // A password in the address is never used and leaves the address bar.
    await page.goto(server.url + '/register?email=rosa%40ejemplo.pe&name=Rosa&password=secreta123');
    assert.doesNotMatch(page.url(), /secreta/);
    assert.equal(await page.inputValue('#register-email'), 'rosa@ejemplo.pe');
    assert.equal(await page.isChecked('#register-terms'), true);

    // Google sign-up is an outside service the sandbox does not offer: said plainly.
    await page.click('#register-google');
    await page.locator('#register-error', { hasText: 'El inicio de sesión con Google no está configurado.' }).waitFor();
    await page.fill('#register-password', 'clave1234');
    await page.fill('#register-confirm', 'clave1235');
    await page.click('#register-submit');
    await page.locator('#register-error', { hasText: 'Las contraseñas no coinciden.' }).waitFor();
    await page.fill('#register-password', 'clave1234');
    await page.fill('#register-confirm', 'clave1234');
    await page.click('#register-submit');
    await page.locator('#register-ruc').waitFor();

    await page.fill('#register-ruc', '20123456789');
    await page.click('#register-lookup');
    await page.locator('#register-ruc-error', { hasText: 'Ingresa un RUC peruano válido de 11 dígitos' }).waitFor();
    await page.fill('#register-ruc', '20123456786');
    await page.fill('#register-name', 'Panadería Rosa S.A.C.');
    await page.fill('#register-address', 'Av. Los Pinos 123, Surco');
    await page.selectOption('#register-type', 'restaurante');
    await page.click('#register-finish');
    await page.waitForURL((u) => new URL(u).pathname === '/');
    await page.locator('#shell-workspace').waitFor();
    await closeTour(page);
    await page.click('#shell-logout');
    await page.waitForURL(/\/login$/);

    await page.goto(server.url + '/forgot-password');
    await page.fill('#forgot-email', 'rosa@ejemplo.pe');
    await page.click('#forgot-submit');
    await page.locator('#forgot-sent').waitFor();
    const mail = readFileSync(join(server.dataDir, 'sandbox', 'outbox.log'), 'utf8');
    const link = [...mail.matchAll(/\/reset-password\?[^\s]+/g)].pop()[0];
    await page.goto(server.url + link);
    await page.fill('#reset-password', 'nueva123');
    await page.fill('#reset-confirm', 'nueva123');
    await page.click('#reset-submit');
    await page.locator('#reset-done').waitFor();
    await signIn(page, server.url, 'rosa@ejemplo.pe', 'nueva123');
    await page.waitForURL(/\/select-workspace$/);
    await page.locator('.workspace-legal', { hasText: 'Panadería Rosa S.A.C.' }).waitFor();
  })));

test('another company is registered from the switcher with its RUC looked up', () =>
  withServer(['--sandbox'], (server) => withPage(chromium.browser, { viewport: { width: 1280, height: 800 } }, async ({ page }) => {
    await page.goto(server.url + '/login');
    await page.screenshot({ path: join(resultsDir, 'login.png') });
    await signIn(page, server.url, 'dueno');
    await page.waitForURL(/\/select-workspace$/);
    await page.goto(server.url + '/');
    await closeTour(page);
    await page.click('#shell-company');
    await page.click('#switcher-new');
    await page.fill('#new-company-ruc', '2099954321');
    await page.locator('#new-company-ruc').pressSequentially('0');  // the 11th digit looks it up
    await page.locator('#new-company-sunat', { hasText: 'SUNAT: ACTIVO · HABIDO' }).waitFor();
    assert.equal(await page.inputValue('#new-company-name'), 'DISTRIBUIDORA LOS ANDES E.I.R.L.');
    await page.screenshot({ path: join(resultsDir, 'new-company.png') });
    await page.click('#new-company-submit');
    await page.locator('#new-company-created', { hasText: 'Se registró DISTRIBUIDORA LOS ANDES E.I.R.L. (RUC: 20999543210)' }).waitFor();
    await Promise.all([page.waitForEvent('load'), page.click('#new-company-done')]);
    // The new company is the workspace now, and both are offered by the switcher.
    await page.locator('#shell-workspace', { hasText: 'Sede Principal' }).waitFor();
    await page.click('#shell-company');
    await page.locator('.switcher-company', { hasText: 'RUC: 20999543210' }).waitFor();
    assert.match(await page.locator('#switcher-active').textContent(), /Activo: LOS ANDES · Sede Principal/);
    await page.locator('.switcher-company', { hasText: 'RUC: 20999123458' }).waitFor();
  })));

test('a cashier sees only what it may, is sent back from a forbidden address, and the menu remembers its group', () =>
  withServer(['--sandbox'], (server) => withPage(chromium.browser, { viewport: { width: 1366, height: 800 } }, async ({ page, errors }) => {
    await signIn(page, server.url, 'cajero');
    await page.waitForURL(/\/select-workspace$/);
    await page.locator('.workspace-branch button').first().click();
    await page.waitForURL(/\/ventas$/);  // the first granted module is the start page
    await closeTour(page);
    assert.equal(await page.locator('#shell-title').textContent(), 'Nueva Venta');
    const menu = await page.locator('.qm-nav a').evaluateAll((links) => links.map((a) => a.getAttribute('href')));
    assert.ok(menu.includes('/ventas') && menu.includes('/caja'));
    for (const hidden of ['/', '/empresa', '/empleados', '/gerencia/asistente-ia', '/contabilidad/cuentas']) {
      assert.ok(!menu.includes(hidden), hidden);
    }
    await page.fill('#shell-search', 'VARIOS');  // the header's customer search
    await page.locator('.qm-search-item', { hasText: 'CLIENTES VARIOS' }).waitFor();
    await page.screenshot({ path: join(resultsDir, 'shell-cashier.png') });
    await page.click('#shell-title');  // a click outside closes the list
    await page.locator('.qm-search-item').waitFor({ state: 'detached' });
    await page.goto(server.url + '/empresa');
    await page.waitForURL(/\/ventas$/);  // "/" sends the cashier on to its start page
    await page.goto(server.url + '/caja');
    assert.equal(await page.locator('.qm-nav a.is-active').getAttribute('href'), '/caja');
    assert.equal(await page.locator('details[open] > summary').textContent(), 'Finanzas y Caja');
    assert.deepEqual(errors, []);
  })));

test('the first-run tour walks seven steps once and is not shown again', () =>
  withServer(['--sandbox'], (server) => withPage(chromium.browser, { viewport: { width: 1366, height: 800 } }, async ({ page }) => {
    await signIn(page, server.url, 'dueno');
    await page.waitForURL(/\/select-workspace$/);
    await page.locator('.workspace-branch button').first().click();
    await page.waitForURL((u) => new URL(u).pathname === '/');
    await page.locator('#qm-tour-layer').waitFor({ timeout: 5000 });
    assert.match(await page.locator('.tour-title').textContent(), /¡Bienvenido a Quillmar v3\.0\.0!/);
    await page.screenshot({ path: join(resultsDir, 'tour.png') });
    const titles = [];
    for (let i = 0; i < 7; i += 1) {
      titles.push(await page.locator('.tour-title').textContent());
      await page.click('#qm-tour-next');
    }
    assert.deepEqual(titles.slice(1), ['Tu Panel de Control', 'Ventas Rápidas', 'Facturación Electrónica',
      'Control de Inventario', 'Business Intelligence & IA', 'Fidelización con GiftCards']);
    await page.locator('#qm-tour-layer').waitFor({ state: 'detached' });
    await page.waitForLoadState('networkidle');
    await page.reload();
    await page.locator('#shell-workspace').waitFor();
    await page.waitForTimeout(2000);
    assert.equal(await page.locator('#qm-tour-layer').count(), 0);
  })));
