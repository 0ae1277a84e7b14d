// The access guard in the browser: another spelling of a forbidden address sends a cashier away
// just as the address itself does.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { useApp } from './support.mjs';

const app = useApp();

test('a cashier opening "/empresa/" or "//empresa" lands on "/" and never sees the company form', () =>
  app.page({ viewport: { width: 1366, height: 800 }, user: 'cajero' }, async ({ page, errors }) => {
    for (const address of ['/empresa/', '//empresa', '/empresa/?x=1']) {
      const answer = await page.goto(app.url + address);
      // The redirects the browser followed: the guard's "/", which sends a cashier on to its start page.
      const chain = [];
      for (let r = answer.request(); r; r = r.redirectedFrom()) chain.unshift(new URL(r.url()).pathname);
      assert.deepEqual(chain, [address.split('?')[0], '/', '/ventas'], address);
      assert.equal(await page.locator('#company-form').count(), 0, address);
    }
    assert.deepEqual(errors, []);
  }));
