// Start runs the model continuously; Stop halts it and the page settles on the
// month the server stopped at. Run until month N stops there by itself.
'use strict';

const { test } = require('node:test');
const assert = require('node:assert/strict');
const { openDashboard, waitForMonth, stateOf } = require('./helpers');
const { useServerAndBrowser } = require('./fixture');

const running = useServerAndBrowser();

test('Start then Stop', async () => {
  const page = await openDashboard(running.browser.context, running.server.url);
  await page.fill('#param-init_households-value', '20');
  await page.click('#reset');
  await page.waitForFunction(() => window.hmDashboard.households() === 20);
  await page.selectOption('#speed', 'max');

  await page.click('#start');
  await page.waitForFunction(() => document.getElementById('start').textContent === 'Stop');
  // Step would stop the run first: it waits for Stop instead, and says so.
  assert.equal(await page.isDisabled('#step'), true);
  assert.match(await page.getAttribute('#step', 'title'), /Stop the run/);
  await page.waitForFunction(() => window.hmDashboard.renderedMonth() >= 5, null, { timeout: 60000 });
  await page.click('#start');
  await page.waitForFunction(() => document.getElementById('start').textContent === 'Start');
  assert.equal(await page.isDisabled('#step'), false);

  const stopped = await stateOf(running.server.url, page);
  assert.equal(stopped.running, false);
  await waitForMonth(page, stopped.month);
  await page.waitForTimeout(200);
  assert.equal((await stateOf(running.server.url, page)).month, stopped.month, 'no month after Stop');
  assert.equal(await page.textContent('#month'), String(stopped.month));
  await page.close();
});

test('Run until month N stops at N', async () => {
  const page = await openDashboard(running.browser.context, running.server.url);
  await page.click('#step'); // a tab's run of its own begins at month 0: a month in, month 1 lies behind it
  await waitForMonth(page, 1);
  const from = (await stateOf(running.server.url, page)).month;
  await page.selectOption('#speed', '200');
  await page.fill('#until', String(from + 12));
  await page.click('#run-until');
  await waitForMonth(page, from + 12);
  await page.waitForFunction(() => !window.hmDashboard.state().running);
  assert.equal((await stateOf(running.server.url, page)).month, from + 12);

  // A month already passed is refused with a message; nothing changes.
  await page.fill('#until', String(from));
  await page.click('#run-until');
  await page.waitForFunction(() => /already at month/.test(document.getElementById('message').textContent));
  assert.equal((await stateOf(running.server.url, page)).month, from + 12);
  await page.close();
});
