// The effect charts of the sweep report: a sweep of a baseline point and two
// scenario points with common random numbers, opened from disk in headless
// chromium. One effect chart per kept series under the summary's charts, each
// with every scenario's mean difference (the numbers of effects.csv), its band
// and a zero line; the shared legend marks the baseline and hides a scenario
// in every chart; a narrow window still fits.
'use strict';

const { test, before, after } = require('node:test');
const assert = require('node:assert/strict');
const { spawnSync } = require('node:child_process');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { pathToFileURL } = require('node:url');
const { launchBrowser } = require('./helpers');

const LABELS = ['Mean Wage', 'Employment Rate', 'Household Liquidity'];
const STEPS = 10;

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
let effects;  // effects.csv: "point|series" -> means by month
let browser;

before(async () => {
  folder = fs.mkdtempSync(path.join(os.tmpdir(), 'hm-effects-'));
  const sweep = path.join(folder, 'sweep-file.json');
  fs.writeFileSync(sweep, JSON.stringify({
    steps: STEPS,
    base: { init_households: 60, init_firms: 12 },
    points: [{ delta: 0.05 }, { delta: 0.019 }, { delta: 0.002 }],
    replicates: 3,
    entropy_seed: 4,
    common_random_numbers: true,
    series: LABELS,
    baseline: { delta: 0.019 },
  }));
  const out = path.join(folder, 'out');
  const made = spawnSync(sweepBinary(), [sweep, '--out', out, '--jobs', '2', '--quiet'], { encoding: 'utf8' });
  assert.equal(made.status, 0, made.stderr);
  report = pathToFileURL(path.join(out, 'report.html')).href;
  effects = new Map();
  const lines = fs.readFileSync(path.join(out, 'effects.csv'), 'utf8').trim().split('\n');
  assert.equal(lines[0], 'point,delta,step,series,pairs,mean,sd,ci_low,ci_high');
  for (const line of lines.slice(1)) {
    const [point, , step, series, , mean] = line.split(',');
    const key = `${point}|${series}`;
    if (!effects.has(key)) effects.set(key, []);
    effects.get(key)[Number(step) - 1] = Number(mean);
  }
  browser = await launchBrowser();
});

after(async () => {
  if (browser) await browser.close();
  if (folder) fs.rmSync(folder, { recursive: true, force: true });
});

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

test('draws one effect chart per series: each scenario\'s effects.csv means, its band, its joint band and the zero line', async () => {
  const { page, problems, requests } = await openReport();
  assert.deepEqual(problems, []);
  assert.deepEqual(requests.filter((url) => url !== report), []);
  const heading = await page.locator('#effects h2').textContent();
  assert.equal(heading, 'Effects against the baseline, point 2 (delta=0.019)');
  const captions = await page.locator('#effect-charts figure.chart figcaption').allTextContents();
  assert.deepEqual(captions, LABELS);
  const drawn = await page.evaluate(() =>
    window.hmReport.effectCharts.map(({ chart }) => ({
      series: chart.series.map((s) => s.label),
      bands: chart.bands.length,
      data: chart.data.map((column) => Array.from(column)),
      axes: chart.axes.map((axis) => axis.label),
      width: chart.width,
    })),
  );
  drawn.forEach((chart, i) => {
    // Points 1 and 3 (the scenarios): mean, band edges and joint band edges each, then zero.
    assert.deepEqual(chart.series, ['month', '1 mean', '1 ci_high', '1 ci_low', '1 joint_high', '1 joint_low',
      '3 mean', '3 ci_high', '3 ci_low', '3 joint_high', '3 joint_low', 'zero']);
    assert.equal(chart.bands, 2);
    assert.deepEqual(chart.axes, ['month', 'difference']);
    assert.deepEqual(chart.data[1], effects.get(`1|${LABELS[i]}`));
    assert.deepEqual(chart.data[6], effects.get(`3|${LABELS[i]}`));
    assert.deepEqual(chart.data[11], Array(STEPS).fill(0));
    // The joint band holds the pointwise band at every month.
    for (const first of [1, 6]) {
      chart.data[first].forEach((_, m) => {
        assert.ok(chart.data[first + 3][m] >= chart.data[first + 1][m], `${LABELS[i]} month ${m + 1}`);
        assert.ok(chart.data[first + 4][m] <= chart.data[first + 2][m], `${LABELS[i]} month ${m + 1}`);
      });
    }
    assert.ok(chart.width > 200);
  });
  // Some scenario moved some series, so the lines are not the zero line alone.
  assert.ok(drawn.some((chart) => chart.data[1].concat(chart.data[6]).some((v) => v !== 0)));
  // The y range always holds 0; a scenario that changed nothing gets -1 to 1, not 0 to 100.
  const ranges = await page.evaluate(() =>
    [[0, 0], [0.5, 2], [-3, -1]].map(([min, max]) => window.hmReport.effectRange(null, min, max)));
  assert.deepEqual(ranges[0], [-1, 1]);
  assert.ok(ranges[1][0] <= 0 && ranges[1][1] >= 2, JSON.stringify(ranges));
  assert.ok(ranges[2][0] <= -3 && ranges[2][1] >= 0, JSON.stringify(ranges));
  // The legend marks the baseline.
  const badges = await page.locator('#legend button.point .point-baseline').evaluateAll(
    (found) => found.map((badge) => badge.closest('button').dataset.point));
  assert.deepEqual(badges, ['1']);
  await page.close();
});

test('the legend hides a scenario in the effect charts too; the baseline\'s entry leaves them as they are', async () => {
  const { page, problems } = await openReport();
  const shown = () => page.evaluate(() =>
    window.hmReport.effectCharts.map(({ chart }) => chart.series.slice(1).map((s) => s.show)));
  await page.locator('#legend button.point[data-point="2"]').click();  // point 3
  const hidden = [true, true, true, true, true, false, false, false, false, false, true];
  for (const series of await shown()) assert.deepEqual(series, hidden);
  await page.locator('#legend button.point[data-point="1"]').click();  // the baseline
  for (const series of await shown()) assert.deepEqual(series, hidden);
  await page.locator('.legend-all', { hasText: 'show all' }).click();
  for (const series of await shown()) assert.ok(series.every(Boolean));
  // The readout under the cursor names the scenarios only.
  const over = page.locator('#effect-charts figure.chart .u-over').first();
  await over.scrollIntoViewIfNeeded();
  const plot = await over.boundingBox();
  await page.mouse.move(plot.x + plot.width * 0.6, plot.y + plot.height * 0.5);
  const tip = page.locator('#effect-charts figure.chart .tip').first();
  await tip.waitFor({ state: 'visible' });
  assert.deepEqual(await tip.locator('.tip-point').allTextContents().then((t) => t.sort()), ['1', '3']);
  assert.deepEqual(problems, []);
  await page.close();
});

test('fits a narrow window: the effect charts in one column, nothing wider than the window', async () => {
  const { page, problems } = await openReport({ width: 420, height: 900 });
  const layout = await page.evaluate(() => {
    const figures = [...document.querySelectorAll('#effect-charts figure.chart')];
    return {
      scroll: document.documentElement.scrollWidth,
      widest: Math.max(...figures.map((f) => f.getBoundingClientRect().right)),
      lefts: new Set(figures.map((f) => f.getBoundingClientRect().left)).size,
    };
  });
  assert.ok(layout.scroll <= 420, JSON.stringify(layout));
  assert.ok(layout.widest <= 420, JSON.stringify(layout));
  assert.equal(layout.lefts, 1);
  assert.deepEqual(problems, []);
  await page.close();
});
