// "Who holds the money?": the page's household-money histogram, Lorenz curve
// and Gini come from the run's agents, and the Gini shown equals the
// household_money_gini measure household-run records for the same run at the
// same month, to the last digit.
'use strict';

const { test } = require('node:test');
const assert = require('node:assert/strict');
const { execFileSync } = require('node:child_process');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { openDashboard, waitForMonth } = require('./helpers');
const { useServerAndBrowser } = require('./fixture');

const running = useServerAndBrowser();

test('the Lorenz curve\'s Gini equals the household_money_gini measure at that month', async () => {
  const page = await openDashboard(running.browser.context, running.server.url);
  await page.fill('#param-init_households-value', '300');
  await page.click('#reset');
  await page.waitForFunction(() => window.hmDashboard.households() === 300);
  await page.selectOption('#speed', 'max');
  await page.fill('#until', '60');
  await page.click('#run-until');
  await waitForMonth(page, 60);
  await page.locator('#distributions').scrollIntoViewIfNeeded();
  await page.waitForFunction(() => (window.hmDashboard.distribution() || {}).month === 60);
  const d = await page.evaluate(() => window.hmDashboard.distribution());
  assert.equal(d.field, 'household_money');
  assert.equal(d.count, 300);
  assert.equal(d.counts.reduce((a, b) => a + b, 0), 300);
  assert.equal(d.edges.length, d.counts.length + 1);
  assert.deepEqual(d.lorenz[0], [0, 0]);
  assert.deepEqual(d.lorenz[d.lorenz.length - 1], [1, 1]);
  for (let i = 1; i < d.lorenz.length; i++) assert.ok(d.lorenz[i][1] >= d.lorenz[i - 1][1], 'the curve rises');

  const line = (await page.textContent('#reproduce-command')).trim().replace(/ --series series\.csv$/, '');
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'hm-gini-'));
  const series = path.join(dir, 'series.csv');
  execFileSync('/bin/sh', ['-c', `${line} --measures household_money_gini --series '${series}' --quiet`]);
  const rows = fs.readFileSync(series, 'utf8').trim().split('\n');
  const column = rows[0].split(',').indexOf('household_money_gini');
  assert.equal(rows.length, 61);
  assert.equal(d.gini, Number(rows[60].split(',')[column]));
  fs.rmSync(dir, { recursive: true, force: true });
  assert.equal(await page.textContent('#monitor-gini'), String(Number(d.gini.toPrecision(4))));

  // Other fields: workers per firm.
  await page.selectOption('#distribution-field', 'firm_workers');
  await page.waitForFunction(() => (window.hmDashboard.distribution() || {}).field === 'firm_workers');
  assert.equal((await page.evaluate(() => window.hmDashboard.distribution())).count, 100);
  assert.deepEqual(page.problems, []);
  await page.close();
});
