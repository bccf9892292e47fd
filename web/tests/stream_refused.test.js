// A page whose live stream the server refuses (too many pages open, or the
// server stopping) opens it again by itself instead of staying stale.
'use strict';

const { test } = require('node:test');
const assert = require('node:assert/strict');
const { openDashboard, waitForMonth } = require('./helpers');
const { useServerAndBrowser } = require('./fixture');

const running = useServerAndBrowser();

test('a refused stream is opened again', async () => {
  const { context } = running.browser;
  let requests = 0;
  await context.route('**/api/events*', async (route) => {
    requests += 1;
    if (requests === 1) {
      await route.fulfill({
        status: 503,
        contentType: 'application/json',
        body: JSON.stringify({ error: 'too many live pages are open' }),
      });
    } else {
      await route.continue();
    }
  });
  try {
    const page = await openDashboard(context, running.server.url);
    assert.ok(requests >= 2, `the stream was opened ${requests} time(s)`);
    assert.equal(await page.textContent('#connection'), 'live');
    await page.click('#step');
    await waitForMonth(page, 1);
    await page.close();
  } finally {
    await context.unroute('**/api/events*');
  }
});
