// The sign-in page against the sandbox, and against a service that cannot be reached.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { useApp, signIn } from './support.mjs';

const app = useApp({ args: ['--api-url', 'http://127.0.0.1:9/backend/seller'] });

test('an unreachable service is told plainly at sign-in and the page stays usable', () =>
  app.page({}, async ({ page, errors }) => {
    await signIn(page, app.url, 'dueno');
    await page.locator('#login-error', { hasText: 'No se pudo conectar con el servicio' }).waitFor();
    assert.equal(await page.inputValue('#login-username'), 'dueno');
    assert.deepEqual(errors, []);
  }));
