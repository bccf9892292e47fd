// Every open page watches the same run: steps and resets made in one tab show
// in the other, and a tab opened later catches up with the months so far.
'use strict';

const { test } = require('node:test');
const assert = require('node:assert/strict');
const { openDashboard, waitForMonth } = require('./helpers');
const { useServerAndBrowser } = require('./fixture');

const running = useServerAndBrowser();

test('a second tab sees the same run', async () => {
  const first = await openDashboard(running.browser.context, running.server.url);
  await first.fill('#param-init_households-value', '30');
  await first.click('#reset');
  await first.waitForFunction(() => window.hmDashboard.households() === 30);
  await first.click('#step');
  await waitForMonth(first, 1);
  await first.click('#step');
  await waitForMonth(first, 2);

  const second = await openDashboard(running.browser.context, running.server.url);
  await waitForMonth(second, 2);
  assert.equal(await second.evaluate(() => window.hmDashboard.households()), 30);
  const values = (page) => page.evaluate(() => window.hmDashboard.lastValues('Household Liquidity'));
  assert.deepEqual(await values(second), await values(first));

  await first.click('#step');
  await waitForMonth(second, 3);
  assert.deepEqual(await values(second), await values(first));

  await second.fill('#param-init_households-value', '5');
  await second.click('#reset');
  await first.waitForFunction(() => window.hmDashboard.households() === 5);
  await waitForMonth(first, 0);

  await second.selectOption('#speed', '50');
  await second.click('#start');
  await first.waitForFunction(() => document.getElementById('start').textContent === 'Stop');
  await first.click('#start');
  await second.waitForFunction(() => document.getElementById('start').textContent === 'Start');
  await first.close();
  await second.close();
});
