// The sweep report (report.html, written by household-sweep) opened from disk
// in headless chromium: it renders without an error and without a single
// request, one chart per kept series with each design point's mean and band,
// one legend whose entries hide and show a point in every chart, a readout
// under the cursor, and a layout that fits a narrow window.
'use strict';

const { test, before, after } = require('node:test');
const assert = require('node:assert/strict');
const { spawnSync } = require('node:child_process');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { pathToFileURL } = require('node:url');
const { launchBrowser } = require('./helpers');

const LABELS = ['Mean Price', 'Employment Rate', 'Total Production', 'Mean Wage', 'Household Liquidity'];
const POINTS = ['num_typeA=3, delta=0.019', 'num_typeA=3, delta=0.05', 'num_typeA=5, delta=0.019',
  'num_typeA=5, delta=0.05'];

// HM_SWEEP_BINARY, or the program of the default build (build/apps/household-sweep).
function sweepBinary() {
  const binary =
    process.env.HM_SWEEP_BINARY || path.join(__dirname, '..', '..', 'build', 'apps', 'household-sweep');
  if (!fs.existsSync(binary)) {
    throw new Error(`no household-sweep program at ${binary}: build first, or set HM_SWEEP_BINARY`);
  }
  return binary;
}

let folder;
let report;
let browser;

before(async () => {
  folder = fs.mkdtempSync(path.join(os.tmpdir(), 'hm-report-'));
  const sweep = path.join(folder, 'sweep-file.json');
  fs.writeFileSync(sweep, JSON.stringify({
    steps: 8,
    base: { init_households: 60, init_firms: 12 },
    grid: { num_typeA: [3, 5], delta: [0.019, 0.05] },
    replicates: 3,
    entropy_seed: 11,
    series: LABELS,
  }));
  const out = path.join(folder, 'out');
  const made = spawnSync(sweepBinary(), [sweep, '--out', out, '--jobs', '2', '--quiet'], { encoding: 'utf8' });
  assert.equal(made.status, 0, made.stderr);
  report = pathToFileURL(path.join(out, 'report.html')).href;
  browser = await launchBrowser();
});

after(async () => {
  if (browser) await browser.close();
  if (folder) fs.rmSync(folder, { recursive: true, force: true });
});

// Opens the report; collects errors and every request the page makes.
async function openReport(viewport) {
  const page = await browser.context.newPage();
  if (viewport) await page.setViewportSize(viewport);
  const problems = [];
  const requests = [];
  page.on('pageerror', (error) => problems.push(error.message));
  page.on('console', (message) => {
    if (message.type() === 'error') problems.push(message.text());
  });
  page.on('request', (request) => requests.push(request.url()));
  await page.goto(report);
  await page.waitForFunction(() => window.hmReport && window.hmReport.ready, null, { timeout: 30000 });
  return { page, problems, requests };
}

test('renders one chart per kept series, with no error and no request', async () => {
  const { page, problems, requests } = await openReport();
  assert.deepEqual(problems, []);
  assert.deepEqual(requests.filter((url) => url !== report), []);
  const charts = await page.evaluate(() =>
    [...document.querySelectorAll('figure.chart')].map((figure) => {
      const canvas = figure.querySelector('canvas');
      return {
        caption: figure.querySelector('figcaption').textContent,
        width: canvas ? canvas.clientWidth : 0,
        height: canvas ? canvas.clientHeight : 0,
      };
    }),
  );
  assert.deepEqual(charts.map((c) => c.caption), LABELS);
  for (const chart of charts) assert.ok(chart.width > 200 && chart.height > 150, JSON.stringify(chart));
  // Each point has its mean and the two edges of its band; the axes are labelled.
  const drawn = await page.evaluate(() =>
    window.hmReport.charts.map(({ chart }) => ({
      series: chart.series.length,
      bands: chart.bands.length,
      axes: chart.axes.map((axis) => axis.label),
      firstMean: chart.data[1].slice(0, 2),
    })),
  );
  drawn.forEach((chart, i) => {
    assert.equal(chart.series, 1 + 3 * POINTS.length);
    assert.equal(chart.bands, POINTS.length);
    assert.deepEqual(chart.axes, ['month', LABELS[i]]);
    assert.ok(chart.firstMean.every((v) => typeof v === 'number'));
  });
  const legend = await page.locator('#legend button.point .point-label').allTextContents();
  assert.deepEqual(legend, POINTS);
  const about = await page.locator('.about').textContent();
  assert.match(about, /a grid of num_typeA \(3, 5\) × delta \(0\.019, 0\.05\): 4 points/);
  await page.close();
});

test('a point hidden in the legend is hidden in every chart, and shown again', async () => {
  const { page, problems } = await openReport();
  const shown = () =>
    page.evaluate(() => window.hmReport.charts.map(({ chart }) => [4, 5, 6].map((i) => chart.series[i].show)));
  // Point 2 (index 1): its mean and band edges are series 4, 5 and 6 of every chart.
  const chip = page.locator('#legend button.point[data-point="1"]');
  await chip.click();
  assert.equal(await chip.getAttribute('aria-pressed'), 'false');
  for (const series of await shown()) assert.deepEqual(series, [false, false, false]);
  await chip.click();
  for (const series of await shown()) assert.deepEqual(series, [true, true, true]);
  await page.locator('#legend button.point[data-point="2"]').dblclick();  // that point alone
  assert.deepEqual(await page.locator('#legend button.point[aria-pressed="true"]').evaluateAll(
    (chips) => chips.map((c) => c.dataset.point)), ['2']);
  await page.locator('.legend-all', { hasText: 'hide all' }).click();
  assert.equal(await page.locator('#legend button.point[aria-pressed="true"]').count(), 0);
  await page.locator('.legend-all', { hasText: 'show all' }).click();
  assert.equal(await page.locator('#legend button.point[aria-pressed="true"]').count(), POINTS.length);
  assert.deepEqual(problems, []);
  await page.close();
});

test('the cursor shows the month and each point\'s mean and band', async () => {
  const { page, problems } = await openReport();
  const plot = await page.locator('figure.chart .u-over').first().boundingBox();
  await page.mouse.move(plot.x + plot.width * 0.5, plot.y + plot.height * 0.5);
  const tip = page.locator('figure.chart .tip').first();
  await tip.waitFor({ state: 'visible' });
  const text = await tip.textContent();
  assert.match(text, /^month \d+/);
  assert.equal(await tip.locator('.tip-row').count(), POINTS.length);
  assert.match(text, / to /);
  assert.deepEqual(problems, []);
  await page.close();
});

test('fits a narrow window: one column, nothing wider than the window', async () => {
  const { page, problems } = await openReport({ width: 420, height: 900 });
  const layout = await page.evaluate(() => ({
    scroll: document.documentElement.scrollWidth,
    widest: Math.max(...[...document.querySelectorAll('figure.chart')].map((f) => f.getBoundingClientRect().right)),
    lefts: new Set([...document.querySelectorAll('figure.chart')].map((f) => f.getBoundingClientRect().left)).size,
  }));
  assert.ok(layout.scroll <= 420, JSON.stringify(layout));
  assert.ok(layout.widest <= 420, JSON.stringify(layout));
  assert.equal(layout.lefts, 1);
  assert.deepEqual(problems, []);
  await page.close();
});

test('axis ticks carry the digits that tell them apart, however small the range', async () => {
  const { page, problems } = await openReport();
  const cases = [
    [[0, 1e-18, 2e-18, 3e-18], ['0', '1e-18', '2e-18', '3e-18']],
    [[0.1, 0.1000001, 0.1000002], ['0.1', '0.1000001', '0.1000002']],
    [[0, 0.025, 0.05, 0.075, 0.1, 0.125], ['0', '0.025', '0.05', '0.075', '0.1', '0.125']],
    [[1.2e-17, 0.1, 0.2], ['0', '0.1', '0.2']],
    [[-2.5e-5, 0, 2.5e-5, 5e-5], ['-2.5e-5', '0', '2.5e-5', '5e-5']],
    [[5e7, 1e8, 1.5e8], ['5e7', '1e8', '1.5e8']],
  ];
  for (const [splits, expected] of cases) {
    assert.deepEqual(await page.evaluate((s) => window.hmReport.tickTexts(s), splits), expected);
  }
  // Every drawn y axis has as many different labels as ticks.
  const axes = await page.evaluate(() => window.hmReport.charts.map(({ chart }) => chart.axes[1]._values));
  for (const values of axes) {
    assert.ok(values.length >= 2, JSON.stringify(values));
    assert.equal(new Set(values).size, values.length, JSON.stringify(values));
  }
  assert.deepEqual(problems, []);
  await page.close();
});

test('bands are cut to the range a series can take, and the page says where', async () => {
  const { page, problems } = await openReport();
  const notes = await page.evaluate(() =>
    [...document.querySelectorAll('figure.chart')].map((figure) => {
      const note = figure.querySelector('.range-note');
      return note ? note.textContent : '';
    }),
  );
  // LABELS: Mean Price, Employment Rate, Total Production, Mean Wage, Household Liquidity.
  assert.deepEqual(notes, ['', 'bands cut to the possible range: 0 to 1', 'bands cut to the possible range: at least 0',
    '', '']);
  const legendNote = await page.locator('#legend .legend-note').textContent();
  assert.match(legendNote, /cut to the range the series can take for Employment Rate, Total Production/);
  // The drawn band of "Employment Rate" (chart 2) stays within 0 to 1.
  const edges = await page.evaluate(() => {
    const { chart } = window.hmReport.charts[1];
    return chart.data.slice(1).filter((_, i) => i % 3 !== 0).flat().filter((v) => v !== null);
  });
  assert.ok(edges.length > 0 && edges.every((v) => v >= 0 && v <= 1), JSON.stringify(edges));
  // A legend entry's title holds the point's values in full.
  const title = await page.locator('#legend button.point[data-point="0"]').getAttribute('title');
  assert.equal(title, `point 1: ${POINTS[0]}`);
  assert.deepEqual(problems, []);
  await page.close();
});

test('a design of many points is drawn as the spread of its points\' means, in a page of ordinary height',
  async () => {
    const sweep = path.join(folder, 'many-points.json');
    const points = Array.from({ length: 40 }, (_, k) => ({ delta: 0.01 + 0.001 * k }));
    fs.writeFileSync(sweep, JSON.stringify({
      steps: 4, base: { init_households: 20, init_firms: 4, num_typeA: 2 }, points, replicates: 2,
      entropy_seed: 3, series: LABELS.slice(0, 2),
    }));
    const out = path.join(folder, 'many');
    const made = spawnSync(sweepBinary(), [sweep, '--out', out, '--jobs', '2', '--quiet'], { encoding: 'utf8' });
    assert.equal(made.status, 0, made.stderr);
    const page = await browser.context.newPage();
    await page.setViewportSize({ width: 1280, height: 800 });
    const problems = [];
    page.on('pageerror', (error) => problems.push(error.message));
    await page.goto(pathToFileURL(path.join(out, 'report.html')).href);
    await page.waitForFunction(() => window.hmReport && window.hmReport.ready, null, { timeout: 30000 });
    assert.deepEqual(problems, []);
    const drawn = await page.evaluate(() => ({
      spread: window.hmReport.spread,
      charts: window.hmReport.charts.map(({ chart }) => ({ series: chart.series.length, bands: chart.bands.length })),
      chips: document.querySelectorAll('#legend button.point').length,
      rows: document.querySelectorAll('table.spread tr').length,
      height: document.documentElement.scrollHeight,
    }));
    assert.equal(drawn.spread, true);
    // The month, then one line with the two edges of its band.
    assert.deepEqual(drawn.charts, [{ series: 4, bands: 1 }, { series: 4, bands: 1 }]);
    assert.equal(drawn.chips, 0);
    assert.equal(drawn.rows, 3);  // the head and one row per series
    assert.ok(drawn.height < 3000, `page height ${drawn.height}`);
    const plot = await page.locator('figure.chart .u-over').first().boundingBox();
    await page.mouse.move(plot.x + plot.width * 0.5, plot.y + plot.height * 0.5);
    const tip = page.locator('figure.chart .tip').first();
    await tip.waitFor({ state: 'visible' });
    assert.match(await tip.textContent(), /median/);
    await page.close();
  });
