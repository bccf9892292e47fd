// A page left open while the server is restarted follows the new server: its
// run, its months and its run state, although the new server counts its
// state changes from the beginning again.
'use strict';

const { test, after } = require('node:test');
const assert = require('node:assert/strict');
const { startServer, launchBrowser, openDashboard, waitForMonth } = require('./helpers');

let browser;
let server;
after(async () => {
  if (browser) await browser.close();
  if (server) await server.stop();
});

test('an open page follows a restarted server', async () => {
  server = await startServer();
  browser = await launchBrowser();
  const port = new URL(server.url).port;
  const page = await openDashboard(browser.context, server.url);
  // Several changes of run state, so the first server's count is well ahead.
  for (let i = 0; i < 3; i++) await page.click('#step');
  await waitForMonth(page, 3);
  await page.selectOption('#speed', '1');
  await page.click('#start');
  await page.waitForFunction(() => document.getElementById('start').textContent === 'Stop');
  assert.equal(await page.textContent('#run-state'), 'running, 1 month/s');

  await server.stop();
  server = undefined;
  await page.waitForFunction(() => document.getElementById('connection').textContent !== 'live');
  server = await startServer({ PORT: port });

  await page.waitForFunction(() => document.getElementById('connection').textContent === 'live', null, {
    timeout: 30000,
  });
  await waitForMonth(page, 0);
  await page.waitForFunction(() => document.getElementById('start').textContent === 'Start', null, {
    timeout: 10000,
  });
  assert.equal(await page.textContent('#run-state'), 'stopped');
  await page.click('#step');
  await waitForMonth(page, 1);
  await page.close();
});
