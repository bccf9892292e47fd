// Any series as a chart: a chart of an indicator and a measure (recorded when
// asked for at Reset), moved and removed, and kept in the setup's address so
// that a link opens the same charts.
'use strict';

const { test } = require('node:test');
const assert = require('node:assert/strict');
const { openDashboard, waitForMonth } = require('./helpers');
const { useServerAndBrowser } = require('./fixture');

const running = useServerAndBrowser();

test('a chart of an indicator and a measure, moved, removed, and opened again from a link', async () => {
  const page = await openDashboard(running.browser.context, running.server.url);
  await page.click('#lab > summary');
  await page.fill('#param-init_households-value', '80');
  await page.check('#measures');
  await page.click('#reset');
  await page.waitForFunction(() => window.hmDashboard.state().measures === true);
  await page.selectOption('#new-chart-series', ['Mean Price', 'household_money_gini']);
  await page.click('#add-chart');
  await page.selectOption('#new-chart-series', ['Employment Rate']);
  await page.click('#add-chart');
  for (let month = 1; month <= 3; month++) {
    await page.click('#step');
    await waitForMonth(page, month);
  }
  const custom = await page.evaluate(() => window.hmDashboard.customCharts());
  assert.deepEqual(custom.map((c) => c.names), [['Mean Price', 'household_money_gini'], ['Employment Rate']]);
  assert.deepEqual(custom[0].drawn[0], await page.evaluate(() => window.hmDashboard.lastValues('Mean Price')));
  // The measure drawn is the engine's: the Gini of the distribution view at the same month.
  await page.locator('#distributions').scrollIntoViewIfNeeded();
  await page.waitForFunction(() => (window.hmDashboard.distribution() || {}).month === 3);
  const gini = (await page.evaluate(() => window.hmDashboard.distribution())).gini;
  assert.equal(custom[0].drawn[1][2], gini);
  // With the measures recorded, the inflation monitor shows the inflation measure.
  assert.match(await page.textContent('#monitor-inflation'), /^-?\d+\.\d\d%$/);

  await page.click('button[aria-label="Move down Mean Price, household_money_gini"]');
  assert.deepEqual((await page.evaluate(() => window.hmDashboard.customCharts())).map((c) => c.names[0]), ['Employment Rate', 'Mean Price']);
  const link = await page.evaluate(() => window.hmDashboard.setupLink());
  assert.match(link, /measures=1.*chart=Employment\+Rate&chart=Mean\+Price%7Chousehold_money_gini/);
  await page.click('button[aria-label="Remove Employment Rate"]');
  assert.equal((await page.evaluate(() => window.hmDashboard.customCharts())).length, 1);

  const other = await openDashboard(running.browser.context, link);
  await other.waitForFunction(() => window.hmDashboard.state().measures === true && window.hmDashboard.households() === 80);
  assert.deepEqual((await other.evaluate(() => window.hmDashboard.customCharts())).map((c) => c.names), [['Employment Rate'], ['Mean Price', 'household_money_gini']]);
  await other.click('#step');
  await waitForMonth(other, 1);
  assert.deepEqual(page.problems, []);
  assert.deepEqual(other.problems, []);
  await page.close();
  await other.close();
});
