// The header's cash badge: closed until a session opens, what a click says while the
// company's set-up is incomplete, and the badge following an opening.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { join } from 'node:path';
import { useApp, resultsDir } from './support.mjs';

const app = useApp();

test('the cash badge tells what is missing, then follows an opened session', () =>
  // The north branch has no digital certificate yet (the main one has the demo's stand-in).
  app.page({ viewport: { width: 1366, height: 800 }, user: 'dueno', branch: 'Sede Norte' }, async ({ page, errors }) => {
    const badge = page.locator('#shell-cash-state');
    await badge.filter({ hasText: 'Abrir caja' }).waitFor();

    // Without its certificate the click says so, for longer.
    await badge.click();
    const notice = page.locator('#qm-notices .notice-error', { hasText: 'Configuración pendiente:' });
    await notice.waitFor();
    assert.match(await notice.textContent(), /Certificado Digital.*antes de abrir caja\./);

    // Opening (as the dialog sends it) turns the badge to "Caja abierta".
    await page.evaluate(() => window.htmx.ajax('POST', '/shell/caja/abrir', { values: { cash: '150.5', card: '0', bank: 'x', cheque: '-3' }, swap: 'none' }));
    await page.locator('#qm-notices .notice-success', { hasText: 'Caja abierta correctamente' }).waitFor();
    await badge.filter({ hasText: 'Caja abierta' }).waitFor();
    await page.screenshot({ path: join(resultsDir, 'cash-badge-open.png') });

    // A second opening is refused by the service, with its message.
    await page.evaluate(() => window.htmx.ajax('POST', '/shell/caja/abrir', { values: { cash: '1' }, swap: 'none' }));
    await page.locator('#qm-notices .notice-error', { hasText: 'Ya tienes una caja abierta' }).waitFor();
    assert.deepEqual(errors, []);
  }));
