// The sign-in page against the sandbox, and against a service that cannot be reached.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { startServer, launchBrowser, watchConsole } from './support.mjs';

test('an unreachable service is told plainly at sign-in and the page stays usable', async () => {
  const server = await startServer(['--api-url', 'http://127.0.0.1:9/backend/seller']);
  const browser = await launchBrowser();
  try {
    const page = await browser.newPage();
    const errors = watchConsole(page);
    await page.goto(server.url + '/login');
    await page.fill('#login-username', 'dueno');
    await page.fill('#login-password', 'demo1234');
    await page.click('#login-submit');
    await page.locator('#login-error', { hasText: 'No se pudo conectar con el servicio' }).waitFor();
    assert.equal(await page.inputValue('#login-username'), 'dueno');
    assert.deepEqual(errors, []);
  } finally {
    await browser.close();
    await server.stop();
  }
});
