// What the charts draw: whole-month ticks, axes that start over with a new
// run, a lone month drawn as a point, the share on a 0 to 1 axis, and legend
// numbers in one notation per chart.
'use strict';

const { test } = require('node:test');
const assert = require('node:assert/strict');
const { openDashboard, waitForMonth } = require('./helpers');
const { useServerAndBrowser } = require('./fixture');

const running = useServerAndBrowser();

const PRICE = 0;
const EMPLOYMENT = 3;
const DIVIDEND = 4;

// Runs on to `month` as fast as the server goes and waits until the page shows it.
async function runUntil(page, month) {
  await page.selectOption('#speed', 'max');
  await page.fill('#until', String(month));
  await page.click('#run-until');
  await waitForMonth(page, month);
  await page.waitForFunction(() => !window.hmDashboard.state().running);
}

async function resetWith(page, households) {
  const run = await page.evaluate(() => window.hmDashboard.run());
  await page.fill('#param-init_households-value', String(households));
  await page.click('#reset');
  await page.waitForFunction((r) => window.hmDashboard.run() > r, run);
  await waitForMonth(page, 0);
}

function axesOf(page, chart) {
  return page.evaluate((i) => {
    const plot = window.hmDashboard.plot(i);
    const [monthTicks, valueTicks] = window.hmDashboard.ticks(i);
    return {
      x: [plot.scales.x.min, plot.scales.x.max],
      y: [plot.scales.y.min, plot.scales.y.max],
      monthTicks,
      valueTicks,
    };
  }, chart);
}

test('after a reset the charts draw no ticks or grid until the first month, then the new run\'s months', async () => {
  const page = await openDashboard(running.browser.context, running.server.url);
  await resetWith(page, 40);
  await runUntil(page, 60);
  assert.ok((await axesOf(page, PRICE)).monthTicks.includes(60));

  await resetWith(page, 40);
  for (const chart of [PRICE, EMPLOYMENT]) {
    const axes = await axesOf(page, chart);
    assert.deepEqual(axes.monthTicks, [], `chart ${chart}: no month ticks left from the last run`);
    assert.deepEqual(axes.valueTicks, [], `chart ${chart}: no value ticks or grid over the empty chart`);
  }
  assert.equal(await page.isVisible('.hm-chart[data-place="2"] .empty'), true);

  await page.click('#step');
  await waitForMonth(page, 1);
  const axes = await axesOf(page, PRICE);
  assert.deepEqual(axes.x, [0, 2]);
  assert.deepEqual(axes.monthTicks, [0, 1, 2]);
  assert.equal(await page.isVisible('.hm-chart[data-place="2"] .empty'), false);
  assert.deepEqual(page.problems, []);
  await page.close();
});

test('month ticks are whole months within the months drawn', async () => {
  const page = await openDashboard(running.browser.context, running.server.url);
  await resetWith(page, 20);
  for (const month of [2, 3, 5, 13, 37, 250]) {
    await runUntil(page, month);
    for (const chart of [PRICE, EMPLOYMENT, DIVIDEND]) {
      const { x, monthTicks } = await axesOf(page, chart);
      assert.deepEqual(x, [1, month], `month ${month}: the axis spans the months drawn`);
      assert.ok(monthTicks.length >= 2, `month ${month}: ticks ${monthTicks}`);
      for (const tick of monthTicks) {
        assert.ok(Number.isInteger(tick) && tick >= 1 && tick <= month, `month ${month}: tick ${tick}`);
      }
    }
  }
  await page.close();
});

test('a single month is drawn as a point in its series colour', async () => {
  const page = await openDashboard(running.browser.context, running.server.url);
  await resetWith(page, 25);
  await page.click('#step');
  await waitForMonth(page, 1);
  for (const [chart, series, colour] of [
    [PRICE, 2, [255, 0, 0]], // Mean Price, red
    [EMPLOYMENT, 1, [255, 255, 0]], // Employment Rate, yellow
  ]) {
    const pixel = await page.evaluate(
      ([i, s]) => {
        const plot = window.hmDashboard.plot(i);
        const x = Math.round(plot.valToPos(plot.data[0][0], 'x', true));
        const y = Math.round(plot.valToPos(plot.data[s][0], 'y', true));
        return [...plot.ctx.getImageData(x, y, 1, 1).data];
      },
      [chart, series],
    );
    assert.equal(pixel[3], 255, `chart ${chart}: something is drawn at the month's value`);
    pixel.slice(0, 3).forEach((c, k) => assert.ok(Math.abs(c - colour[k]) < 40, `chart ${chart}: pixel ${pixel}`));
  }
  await page.close();
});

test('the employment rate, a share, is drawn on a 0 to 1 axis; other charts follow their values', async () => {
  const page = await openDashboard(running.browser.context, running.server.url);
  await resetWith(page, 30);
  await runUntil(page, 6);
  const employment = await axesOf(page, EMPLOYMENT);
  assert.deepEqual(employment.y, [0, 1]);
  assert.equal(employment.valueTicks[0], 0);
  assert.equal(employment.valueTicks[employment.valueTicks.length - 1], 1);
  const price = await axesOf(page, PRICE);
  assert.ok(price.y[1] < 1, `price axis ${price.y}`);
  await page.close();
});

test('number text: four significant digits, one notation per chart', async () => {
  const page = await openDashboard(running.browser.context, running.server.url);
  const cases = [
    [0.05516499, false, '0.05516'],
    [994.7804, false, '994.8'],
    [2940, false, '2940'],
    [123456.7, false, '123457'],
    [9.99996, false, '10.00'],
    [-0.5, false, '-0.5000'],
    [1, false, '1.000'],
    [0, false, '0'],
    [0, true, '0'],
    [null, false, '–'],
    [1.8848e-8, true, '1.885e-8'],
    [0.002029747, true, '2.030e-3'],
    [994.7804, true, '9.948e2'],
  ];
  const texts = await page.evaluate(
    (table) => table.map(([value, exponential]) => window.HMChart.formatNumber(value, exponential)),
    cases,
  );
  assert.deepEqual(texts, cases.map((c) => c[2]));

  // Legends as drawn: a chart whose values span many powers of ten (the
  // dividends) writes every value with a power of ten; prices need none.
  await resetWith(page, 1000);
  await runUntil(page, 40);
  const legends = await page.$$eval('.hm-chart', (boxes) =>
    boxes.map((box) => [...box.querySelectorAll('.u-series .u-value')].slice(1).map((v) => v.textContent)),
  );
  for (const values of legends) {
    const notations = new Set(values.map((v) => /e-?\d+$/.test(v)));
    assert.equal(notations.size, 1, `one notation in ${values}`);
    for (const v of values) assert.match(v, /^(0|-?\d\.\d{3}e-?\d+|-?\d+(\.\d+)?)$/, v);
  }
  for (const v of legends[PRICE]) {
    assert.equal(v.replace(/^[-0.]+/, '').replace('.', '').length, 4, `four significant digits: ${v}`);
  }
  await page.close();
});
