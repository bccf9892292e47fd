// Each chart says what it shows one click away, from the indicator table
// (its meaning, and how the rules shape it: why a line is flat or straight),
// and every control of a chart is named for it.
'use strict';

const { test } = require('node:test');
const assert = require('node:assert/strict');
const { openDashboard } = require('./helpers');
const { useServerAndBrowser } = require('./fixture');

const running = useServerAndBrowser();

test('the ? of a chart shows its series\' meanings and properties from the indicator table', async () => {
  const page = await openDashboard(running.browser.context, running.server.url);
  const description = await (await fetch(new URL('/api/page', running.server.url))).json();
  const liquidity = description.indicators.find((i) => i.label === 'Firm Liquidity');
  assert.ok(liquidity.properties.length > 0);
  const about = page.locator('.hm-chart').nth(7).locator('button.about');
  assert.equal(await about.getAttribute('aria-label'), 'What Firm Liquidity shows');
  assert.equal(await page.locator('.hm-chart').nth(7).locator('.about-note').isHidden(), true);
  await about.click();
  assert.equal(await about.getAttribute('aria-expanded'), 'true');
  const note = await page.locator('.hm-chart').nth(7).locator('.about-note').textContent();
  assert.equal(note, `Firm Liquidity: ${liquidity.meaning}. ${liquidity.properties}`);
  await about.click();
  assert.equal(await page.locator('.hm-chart').nth(7).locator('.about-note').isHidden(), true);

  const names = await page.$$eval('.hm-chart', (boxes) =>
    boxes.map((box) => [box.querySelector('.png').getAttribute('aria-label'), box.querySelector('select.axis').getAttribute('aria-label')]),
  );
  const titles = ['Price Trends', 'Wage Trends', 'Open Positions', 'Employment Rate', 'Dividend Trends', 'Total Production', 'Household Liquidity', 'Firm Liquidity'];
  assert.deepEqual(names, titles.map((t) => [`PNG of ${t}`, `Value axis of ${t}`]));
  assert.deepEqual(page.problems, []);
  await page.close();
});

test('projector mode enlarges a chart on a click, and the latest values stand in a table', async () => {
  const page = await openDashboard(running.browser.context, running.server.url);
  for (let month = 1; month <= 2; month++) {
    await page.click('#step');
    await page.waitForFunction((m) => window.hmDashboard.renderedMonth() === m, month);
  }
  await page.click('#projector');
  assert.equal(await page.getAttribute('#projector', 'aria-pressed'), 'true');
  const chart = page.locator('.hm-chart').nth(3);
  await chart.click({ position: { x: 200, y: 100 } });
  assert.equal(await chart.evaluate((box) => box.classList.contains('enlarged')), true);
  const size = await chart.boundingBox();
  assert.ok(size.width > 1000 && size.height > 500, `enlarged to ${size.width} x ${size.height}`);
  await page.keyboard.press('Escape');
  assert.equal(await chart.evaluate((box) => box.classList.contains('enlarged')), false);
  await page.click('#projector');

  await page.click('#latest > summary');
  await page.waitForSelector('#latest-values tbody tr');
  const rows = await page.$$eval('#latest-values tbody tr', (trs) => trs.map((tr) => [tr.children[0].textContent, tr.children[1].textContent]));
  const employment = rows.find(([label]) => label === 'Employment Rate');
  const latest = await page.evaluate(() => window.hmDashboard.lastValues('Employment Rate'));
  assert.equal(employment[1], String(latest[latest.length - 1]));
  assert.equal(rows.length, 16);
  assert.deepEqual(page.problems, []);
  await page.close();
});
