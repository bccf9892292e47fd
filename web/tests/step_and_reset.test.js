// Step three times: three points in every chart and month 3. Reset with the
// slider at 1: a one-household run starts at month 0.
'use strict';

const { test } = require('node:test');
const assert = require('node:assert/strict');
const { openDashboard, waitForMonth, stateOf } = require('./helpers');
const { useServerAndBrowser } = require('./fixture');

const running = useServerAndBrowser();

test('Step three times gives three points in every chart and month 3', async () => {
  const page = await openDashboard(running.browser.context, running.server.url);
  assert.equal(await page.textContent('#month'), '0');
  for (let month = 1; month <= 3; month++) {
    await page.click('#step');
    await waitForMonth(page, month);
  }
  const points = await page.evaluate(() => window.hmDashboard.pointsPerChart());
  assert.deepEqual(points, [3, 3, 3, 3, 3, 3, 3, 3]);
  assert.equal((await stateOf(running.server.url, page)).month, 3);
  assert.deepEqual(page.problems, []);
  await page.close();
});

test('Reset with the slider at 1 starts a one-household run', async () => {
  const page = await openDashboard(running.browser.context, running.server.url);
  await page.$eval('#param-init_households', (input) => {
    input.value = '1';
    input.dispatchEvent(new Event('input', { bubbles: true }));
  });
  assert.equal(await page.inputValue('#param-init_households-value'), '1');
  await page.click('#reset');
  await page.waitForFunction(() => window.hmDashboard.households() === 1);
  await waitForMonth(page, 0);
  assert.match(await page.textContent('#run-info'), /1 household,/);
  const state = await stateOf(running.server.url, page);
  assert.equal(state.households, 1);
  assert.equal(state.month, 0);

  await page.click('#step');
  await waitForMonth(page, 1);
  // One household: it is either employed or not.
  const employment = await page.evaluate(() => window.hmDashboard.lastValues('Employment Rate'));
  assert.equal(employment.length, 1);
  assert.ok(employment[0] === 0 || employment[0] === 1, `employment rate ${employment[0]}`);
  await page.close();
});
