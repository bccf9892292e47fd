// The sensitivity part of a sweep report (a sweep file with a Saltelli
// design, run by household-sweep, which asks the Python package for the
// points and the indices) opened from disk in headless chromium: the bar
// chart of each outcome's indices with their intervals and the scatter plots
// render without an error or a request, the bars have the lengths of the
// indices in sensitivity.csv, and the section fits a narrow window.
'use strict';

const { test, before, after } = require('node:test');
const assert = require('node:assert/strict');
const { spawnSync } = require('node:child_process');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { pathToFileURL } = require('node:url');
const { launchBrowser } = require('./helpers');

const OUTCOMES = ['Employment Rate__mean', 'firm_price_sd__mean'];
const PARAMETERS = ['theta', 'Psi_price', 'delta'];

function sweepBinary() {
  const binary =
    process.env.HM_SWEEP_BINARY || path.join(__dirname, '..', '..', 'build', 'apps', 'household-sweep');
  if (!fs.existsSync(binary)) {
    throw new Error(`no household-sweep program at ${binary}: build first, or set HM_SWEEP_BINARY`);
  }
  return binary;
}

let folder;
let out;
let browser;

before(async () => {
  folder = fs.mkdtempSync(path.join(os.tmpdir(), 'hm-sensitivity-'));
  const sweep = path.join(folder, 'sweep-file.json');
  fs.writeFileSync(sweep, JSON.stringify({
    steps: 16,
    base: { init_households: 60, init_firms: 12, num_typeA: 3 },
    replicates: 1,
    entropy_seed: 5,
    series: ['Employment Rate'],
    measures: ['firm_price_sd'],
    outcomes: { burn_in: 4, series: ['Employment Rate', 'firm_price_sd'] },
    design: { kind: 'saltelli', ranges: { theta: [0.01, 0.2], Psi_price: [0.05, 0.5], delta: [0.005, 0.05] }, n: 8,
      seed: 2 },
    analysis: { outcome: OUTCOMES },
  }));
  out = path.join(folder, 'out');
  const made = spawnSync(sweepBinary(), [sweep, '--out', out, '--jobs', '2', '--quiet'], { encoding: 'utf8' });
  assert.equal(made.status, 0, made.stderr);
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
  const report = pathToFileURL(path.join(out, 'report.html')).href;
  page.on('pageerror', (error) => problems.push(error.message));
  page.on('console', (message) => {
    if (message.type() === 'error') problems.push(message.text());
  });
  page.on('request', (request) => requests.push(request.url()));
  await page.goto(report);
  await page.waitForFunction(() => window.hmReport && window.hmReport.ready, null, { timeout: 30000 });
  return { page, problems, requests: requests.filter((url) => url !== report) };
}

test('draws each outcome\'s indices as bars as long as sensitivity.csv says, with scatter plots', async () => {
  const { page, problems, requests } = await openReport();
  assert.deepEqual(problems, []);
  assert.deepEqual(requests, []);
  const drawn = await page.evaluate(() =>
    [...document.querySelectorAll('figure.sens-figure.indices')].map((figure) => ({
      outcome: figure.querySelector('figcaption').textContent,
      rows: [...figure.querySelectorAll('.index-row:not(.index-axis)')].map((row) => {
        const track = row.querySelector('.index-track').getBoundingClientRect();
        const st = row.querySelector('.index-bar.st').getBoundingClientRect();
        const whiskers = row.querySelectorAll('.index-whisker').length;
        return { name: row.querySelector('.index-name').textContent, track: track.width, st: st.width, whiskers };
      }),
    })),
  );
  assert.deepEqual(drawn.map((chart) => chart.outcome), OUTCOMES);
  // ST's bar is its share of the axis: from 0 to ST over the axis's span.
  const table = fs.readFileSync(path.join(out, 'sensitivity.csv'), 'utf8').trim().split('\n').slice(1)
    .map((line) => line.split(','));
  for (const chart of drawn) {
    assert.deepEqual(chart.rows.map((row) => row.name), PARAMETERS);
    const rows = table.filter((fields) => fields[0] === chart.outcome);
    const values = rows.flatMap((fields) => fields.slice(2).map(Number));
    const low = Math.min(0, ...values);
    const high = Math.max(1, ...values);
    chart.rows.forEach((row, k) => {
      const st = Number(rows[k][5]);
      assert.ok(Math.abs(row.st - (Math.abs(st) / (high - low)) * row.track) < 1.5, JSON.stringify({ row, st }));
      assert.equal(row.whiskers, 2);
    });
  }
  const scatter = await page.evaluate(() =>
    [...document.querySelectorAll('figure.sens-figure.scatter')].map((figure) => ({
      name: figure.querySelector('figcaption').textContent,
      dots: figure.querySelectorAll('circle').length,
      height: figure.querySelector('svg').getBoundingClientRect().height,
    })),
  );
  assert.equal(scatter.length, OUTCOMES.length * PARAMETERS.length);
  for (const plot of scatter) {
    assert.ok(plot.dots > 20 && plot.height > 100, JSON.stringify(plot));
  }
  await page.close();
});

test('the section fits a narrow window', async () => {
  const { page, problems } = await openReport({ width: 420, height: 900 });
  const layout = await page.evaluate(() => {
    const boxes = [...document.querySelectorAll('section.sensitivity figure')].map((f) => f.getBoundingClientRect());
    return {
      scroll: document.documentElement.scrollWidth,
      widest: Math.max(...boxes.map((box) => box.right)),
      lefts: new Set(boxes.map((box) => Math.round(box.left))).size,
      tracks: Math.min(...[...document.querySelectorAll('.index-track')].map((t) => t.getBoundingClientRect().width)),
    };
  });
  assert.ok(layout.scroll <= 420 && layout.widest <= 420, JSON.stringify(layout));
  assert.equal(layout.lefts, 1);  // one column
  assert.ok(layout.tracks > 150, JSON.stringify(layout));
  assert.deepEqual(problems, []);
  await page.close();
});
