// What the charts draw: whole-month ticks, axes that start over with a new
// run, a lone month drawn as a point, the share on a 0 to 1 axis unless the
// reader chooses another axis, and legend numbers each in the notation that suits it.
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

test('number text: whole numbers as they are, four significant digits, a power of ten only far from 1', async () => {
  const page = await openDashboard(running.browser.context, running.server.url);
  const cases = [
    [60, '60'],
    [-3, '-3'],
    [2940, '2940'],
    [999999, '999999'],
    [5.18, '5.180'],
    [0.05516499, '0.05516'],
    [994.7804, '994.8'],
    [123456.7, '123457'],
    [9.99996, '10.00'],
    [-0.5, '-0.5000'],
    [0.001, '0.001000'],
    [0, '0'],
    [null, '–'],
    [1e6, '1.000e6'],
    [-2.5e7, '-2.500e7'],
    [1.8848e-8, '1.885e-8'],
    [0.0009996, '9.996e-4'],
  ];
  const texts = await page.evaluate(
    (table) => table.map(([value]) => window.HMChart.formatNumber(value)),
    cases,
  );
  assert.deepEqual(texts, cases.map((c) => c[1]));

  // Value axis ticks: uPlot's own labels for a step of 0.001 or more; a finer
  // step (a difference from the baseline) with as many decimals as it needs,
  // or a power of ten, never two ticks alike and never "-0".
  const tickCases = [
    [[0, 20, 40], 20, ['0', '20', '40']],
    [[1000, 2000], 1000, ['1,000', '2,000']],
    [[-0.5, 0, 0.5], 0.5, ['-0.5', '0', '0.5']],
    [[-8e-5, -6e-5, -4e-5, -2e-5, 0], 2e-5, ['-8e-5', '-6e-5', '-4e-5', '-2e-5', '0']],
    [[0, 2.5e-5, 5e-5], 2.5e-5, ['0', '2.5e-5', '5.0e-5']],
    [[0.9998, 0.9999, 1], 1e-4, ['0.9998', '0.9999', '1.0000']],
    [[-2e-12, 0, 2e-12], 2e-12, ['-2e-12', '0', '2e-12']],
  ];
  const tickTexts = await page.evaluate(
    (table) => table.map(([ticks, step]) => window.HMChart.valueTickTexts(ticks, step)),
    tickCases,
  );
  assert.deepEqual(tickTexts, tickCases.map((c) => c[2]));

  // Legends as drawn: each value in the notation that suits it, with no
  // exponent on an ordinary number and no decimals on a whole count.
  await resetWith(page, 1000);
  await runUntil(page, 40);
  const legends = await page.$$eval('.hm-chart', (boxes) =>
    boxes.map((box) => [...box.querySelectorAll('.u-series .u-value')].map((v) => v.textContent)),
  );
  for (const [month, ...values] of legends) {
    assert.equal(month, '40');
    for (const v of values) {
      assert.match(v, /^(0|-?\d+|-?\d\.\d{3}e-?\d+|-?\d+\.\d+)$/, v);
      const number = Number(v);
      if (/e/.test(v)) assert.ok(Math.abs(number) >= 1e6 || Math.abs(number) < 1e-3, `${v}: a power of ten only far from 1`);
      if (/\./.test(v) && !/e/.test(v)) {
        assert.equal(v.replace(/^-?[0.]*/, '').replace('.', '').length, 4, `four significant digits: ${v}`);
      }
    }
  }
  await page.close();
});

test('each chart offers its fixed extent, a fit to the values, and a log axis when the values span decades', async () => {
  const page = await openDashboard(running.browser.context, running.server.url);
  await resetWith(page, 1000);
  await runUntil(page, 40);
  const axisOf = (chart) => `.hm-chart[data-place="${3 * chart + 2}"] select.axis`;

  // The employment rate: 0 to 1 until the reader asks for a fit, which shows its movement near 1.
  assert.equal(await page.inputValue(axisOf(EMPLOYMENT)), 'fixed');
  assert.deepEqual((await axesOf(page, EMPLOYMENT)).y, [0, 1]);
  await page.selectOption(axisOf(EMPLOYMENT), 'fit');
  const fitted = await axesOf(page, EMPLOYMENT);
  const rates = await page.evaluate((i) => window.hmDashboard.plot(i).data[1], EMPLOYMENT);
  assert.ok(fitted.y[0] > 0.5 && fitted.y[0] <= Math.min(...rates), `fitted axis ${fitted.y} over ${Math.min(...rates)}`);
  assert.ok(fitted.y[1] >= Math.max(...rates), `fitted axis ${fitted.y}`);
  // The choice holds as the run goes on.
  await runUntil(page, 45);
  assert.ok((await axesOf(page, EMPLOYMENT)).y[0] > 0.5);
  await page.selectOption(axisOf(EMPLOYMENT), 'fixed');
  assert.deepEqual((await axesOf(page, EMPLOYMENT)).y, [0, 1]);

  // Log is offered only where every value is positive and they span two powers of ten.
  const offered = await page.$$eval('.hm-chart select.axis', (selects) =>
    selects.map((s) => !s.querySelector('option[value="log"]').disabled),
  );
  const spans = await page.evaluate(() =>
    [...Array(8).keys()].map((i) => {
      const values = window.hmDashboard.plot(i).data.slice(1).flat().filter((v) => v !== null);
      const low = Math.min(...values);
      return low > 0 && Math.max(...values) / low >= 100;
    }),
  );
  assert.deepEqual(offered, spans);
  const chart = spans.indexOf(true);
  assert.ok(chart >= 0, 'some chart spans decades');
  await page.selectOption(axisOf(chart), 'log');
  const log = await axesOf(page, chart);
  const distr = await page.evaluate((i) => window.hmDashboard.plot(i).scales.y.distr, chart);
  assert.equal(distr, 3);
  assert.ok(log.valueTicks.length >= 2, `log ticks ${log.valueTicks}`);
  for (const tick of log.valueTicks) assert.ok(tick > 0 && tick >= log.y[0] && tick <= log.y[1], `tick ${tick}`);
  assert.ok(log.y[1] / log.y[0] >= 100, `log axis ${log.y}`);
  // Every tick is labelled, a power of ten far from 1 with its exponent.
  const labels = await page.evaluate((i) => window.hmDashboard.plot(i).axes[1]._values, chart);
  assert.equal(labels.length, log.valueTicks.length);
  labels.forEach((label, k) => assert.equal(Number(label), log.valueTicks[k], `label ${label}`));
  assert.deepEqual(page.problems, []);
  await page.close();
});
