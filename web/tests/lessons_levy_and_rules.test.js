// Two more lessons taught from the page alone. "What does a levy with an equal
// rebate do?": compare on at Reset, the levy scheduled for month 30, 60 months;
// every chart's difference view holds, month by month, the scenario minus the
// baseline that household-run makes from the page's Reproduce line with and
// without the levy, and, with the page given the seeds of a two-point sweep's
// runs (the model seed as a parameter, the entropy seed in its field), that
// sweep's effects.csv. "What do the adaptive rules change?": the rule-set
// chooser, Reset, and the Reproduce line, which names what the rule set
// expands to, remakes the page's CSV byte for byte.
'use strict';

const { test } = require('node:test');
const assert = require('node:assert/strict');
const { execFileSync } = require('node:child_process');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { modelBinary, openDashboard, waitForMonth, stateOf } = require('./helpers');
const { useServerAndBrowser } = require('./fixture');

const running = useServerAndBrowser();

async function runUntil(page, month) {
  await page.selectOption('#speed', 'max');
  await page.fill('#until', String(month));
  await page.click('#run-until');
  await waitForMonth(page, month);
  await page.waitForFunction(() => !window.hmDashboard.state().running);
}

// The Reproduce line's words, without its "--series series.csv".
async function reproduceWords(page) {
  const line = (await page.textContent('#reproduce-command')).trim();
  assert.match(line, / --series series\.csv$/);
  return line.replace(/ --series series\.csv$/, '').split(' ');
}

// Runs household-run with `args` and returns its series.csv: label -> values by month.
function seriesOf(program, args, dir, name) {
  const file = path.join(dir, name);
  execFileSync(program, [...args, '--series', file, '--quiet'], { stdio: ['ignore', 'ignore', 'pipe'] });
  const rows = fs.readFileSync(file, 'utf8').trim().split('\n').map((row) => row.split(','));
  const columns = new Map(rows[0].map((label, c) => [label, rows.slice(1).map((row) => Number(row[c]))]));
  return columns;
}

test('a levy with an equal rebate against its baseline: the difference view is scenario minus baseline of household-run on the page\'s seeds', async () => {
  const page = await openDashboard(running.browser.context, running.server.url);
  await page.click('#lab > summary');
  await page.fill('#param-init_households-value', '200');
  await page.check('#compare');
  await page.click('#reset');
  await page.waitForFunction(() => window.hmDashboard.state().compare === true && window.hmDashboard.households() === 200);
  await page.fill('#intervention-action', 'household_money_levy=0.1');
  await page.fill('#intervention-month', '30');
  await page.click('#intervene');
  await page.waitForFunction(() => document.querySelectorAll('#intervention-list li').length === 1);
  await runUntil(page, 60);
  assert.deepEqual((await stateOf(running.server.url, page)).interventions, ['30:household_money_levy=0.1']);

  const words = await reproduceWords(page);
  const at = words.indexOf('--at');
  assert.equal(words[at + 1], '30:household_money_levy=0.1');
  assert.match(words[words.indexOf('--entropy-seed') + 1], /^\d+$/);
  const [program, ...scenarioArgs] = words;
  const baselineArgs = scenarioArgs.filter((_, i) => i !== at - 1 && i !== at);
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'hm-levy-'));
  const scenario = seriesOf(program, scenarioArgs, dir, 'scenario.csv');
  const baseline = seriesOf(program, baselineArgs, dir, 'baseline.csv');
  fs.rmSync(dir, { recursive: true, force: true });

  await page.selectOption('#compare-view', 'difference');
  const charts = await page.evaluate(() =>
    [...Array(8).keys()].map((i) => ({
      view: window.hmDashboard.view(i),
      labels: window.hmDashboard.plot(i).series.slice(1).map((s) => s.label),
      data: window.hmDashboard.plot(i).data.map((column) => [...column]),
      scale: [window.hmDashboard.plot(i).scales.y.min, window.hmDashboard.plot(i).scales.y.max],
      fixedAxis: document.querySelectorAll('.hm-chart')[i].querySelector('select.axis option[value="fixed"]').textContent,
    })),
  );
  let compared = 0;
  let moved = 0;
  let flat = 0;
  for (const chart of charts) {
    assert.equal(chart.view, 'difference');
    // A chart whose every difference is 0 draws them in the middle of -1 to 1.
    if (chart.data.slice(1).every((line) => line.every((d) => d === 0 || d === null))) {
      assert.deepEqual(chart.scale, [-1, 1], `${chart.labels.join(', ')}: no difference, drawn mid-axis`);
      flat += 1;
    }
    assert.equal(chart.fixedAxis, 'From 0', 'a difference\'s fixed axis runs from 0, a share\'s too');
    assert.deepEqual(chart.data[0], Array.from({ length: 60 }, (_, m) => m + 1), 'months 1 to 60');
    chart.labels.forEach((shown, k) => {
      const label = shown.replace(/ − baseline$/, '');
      assert.notEqual(label, shown, `${shown} is drawn as a difference`);
      const [own, base] = [scenario.get(label), baseline.get(label)];
      assert.ok(own && base, `${label} is a column of series.csv`);
      const expected = own.map((v, m) => (Number.isFinite(v) && Number.isFinite(base[m]) ? v - base[m] : null));
      const drawn = chart.data[k + 1];
      assert.deepEqual(drawn, expected, label);
      // Before the levy the two runs are one; from its month on the money moved.
      assert.ok(drawn.slice(0, 29).every((d) => d === 0 || d === null), `${label} before month 30`);
      if (drawn.slice(29).some((d) => d !== 0 && d !== null)) moved += 1;
      // Every difference is within the value axis, a share's below zero too.
      const values = drawn.filter((d) => d !== null);
      assert.ok(chart.scale[0] <= Math.min(...values) && chart.scale[1] >= Math.max(...values), `${label} on the axis`);
      compared += 1;
    });
  }
  assert.ok(compared >= 8, `${compared} lines compared`);
  assert.ok(moved > 0, 'the levy moved some series');
  assert.ok(flat > 0, 'some chart shows no difference (Firm Liquidity is 0 under these rules)');
  assert.deepEqual(page.problems, []);
  await page.close();
});

// Reads a CSV without quoted fields into rows of objects keyed by the header.
function csvRows(file) {
  const [header, ...rows] = fs.readFileSync(file, 'utf8').trim().split('\n').map((row) => row.split(','));
  return rows.map((row) => Object.fromEntries(header.map((name, c) => [name, row[c]])));
}

test('the levy lesson against a sweep: the difference view holds, month by month, a two-point sweep\'s effects.csv on the seeds of its runs', async () => {
  // household-sweep sits beside the dashboard's program, as household-run does.
  const sweepProgram = path.join(path.dirname(modelBinary()), 'household-sweep');
  const page = await openDashboard(running.browser.context, running.server.url);
  const labels = await page.evaluate(() =>
    [...Array(8).keys()].flatMap((i) => window.hmDashboard.plot(i).series.slice(1).map((s) => s.label)),
  );
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'hm-levy-sweep-'));
  const sweepFile = path.join(dir, 'levy.json');
  fs.writeFileSync(sweepFile, JSON.stringify({
    steps: 60, replicates: 1, entropy_seed: 11, common_random_numbers: true,
    base: { init_households: 200 },
    points: [{}, { interventions: ['30:household_money_levy=0.1'] }],
    series: [...new Set(labels)], baseline: 1,
  }));
  execFileSync(sweepProgram, [sweepFile, '--out', path.join(dir, 'out'), '--jobs', '1'], { stdio: ['ignore', 'ignore', 'pipe'] });
  const runs = csvRows(path.join(dir, 'out', 'runs.csv'));
  assert.equal(runs.length, 2);
  assert.deepEqual([runs[0].seed, runs[0].entropy_seed], [runs[1].seed, runs[1].entropy_seed], 'common random numbers');
  const effects = new Map();
  for (const row of csvRows(path.join(dir, 'out', 'effects.csv'))) {
    assert.equal(row.point, '2');
    assert.equal(row.pairs, '1');
    effects.set(`${row.series}|${row.step}`, row.mean === '' ? null : Number(row.mean));
  }
  fs.rmSync(dir, { recursive: true, force: true });

  // The page builds replicate 1 on its seeds: the model seed as a parameter, the entropy seed in its field.
  await page.click('#lab > summary');
  await page.fill('#param-init_households-value', '200');
  await page.fill('#model-seed-value', runs[0].seed);
  await page.fill('#entropy-seed', runs[0].entropy_seed);
  await page.check('#compare');
  await page.click('#reset');
  await page.waitForFunction((seed) => window.hmDashboard.state().entropy_seed === seed, runs[0].entropy_seed);
  await page.fill('#intervention-action', 'household_money_levy=0.1');
  await page.fill('#intervention-month', '30');
  await page.click('#intervene');
  await page.waitForFunction(() => document.querySelectorAll('#intervention-list li').length === 1);
  await runUntil(page, 60);
  await page.selectOption('#compare-view', 'difference');
  const charts = await page.evaluate(() =>
    [...Array(8).keys()].map((i) => ({
      labels: window.hmDashboard.plot(i).series.slice(1).map((s) => s.label.replace(/ − baseline$/, '')),
      data: window.hmDashboard.plot(i).data.map((column) => [...column]),
    })),
  );
  let compared = 0;
  let moved = 0;
  for (const chart of charts) {
    chart.labels.forEach((label, k) => {
      const expected = chart.data[0].map((month) => {
        const key = `${label}|${month}`;
        assert.ok(effects.has(key), `effects.csv has ${key}`);
        return effects.get(key);
      });
      assert.deepEqual(chart.data[k + 1], expected, label);
      if (expected.some((d) => d !== 0 && d !== null)) moved += 1;
      compared += 1;
    });
  }
  assert.ok(compared >= 8, `${compared} lines compared`);
  assert.ok(moved > 0, 'the levy moved some series');
  // The link to this setup carries the chosen seed, so it opens the same run.
  const link = new URL(await page.evaluate(() => window.hmDashboard.setupLink()));
  assert.equal(link.searchParams.get('entropy_seed'), runs[0].entropy_seed);
  const other = await openDashboard(running.browser.context, link.href);
  await other.waitForFunction(() => (window.hmDashboard.state().interventions || []).length === 1);
  const [a, b] = [await stateOf(running.server.url, page), await stateOf(running.server.url, other)];
  for (const key of ['entropy_seed', 'settings', 'interventions', 'compare']) assert.deepEqual(b[key], a[key], key);
  assert.deepEqual(page.problems, []);
  assert.deepEqual(other.problems, []);
  await page.close();
  await other.close();
});

test('the adaptive rule set from the chooser with a variant parameter of its own: the run has its variants and the Reproduce line remakes the CSV byte for byte', async () => {
  const table = (await (await fetch(new URL('/api/page', running.server.url))).json()).rule_sets;
  const adaptive = table.find((set) => set.name === 'adaptive');
  assert.ok(adaptive, 'the server lists the adaptive rule set');
  const page = await openDashboard(running.browser.context, running.server.url);
  await page.click('#lab > summary');
  assert.equal(await page.isVisible('#rule-set-choice'), true);
  assert.deepEqual(
    await page.$$eval('#rule-set-choice option', (options) => options.map((o) => o.value)),
    ['', ...table.map((set) => set.name)],
  );
  await page.fill('#param-init_households-value', '150');
  await page.selectOption('#rule-set-choice', 'adaptive');
  await page.fill('#model-wage_cut-value', '0.05');  // a variant's own parameter, set after the rule set
  await page.click('#reset');
  await page.waitForFunction(() => window.hmDashboard.households() === 150);
  await runUntil(page, 36);
  const state = await stateOf(running.server.url, page);
  assert.deepEqual([...state.variants].sort(), [...adaptive.variants].sort());
  // The line beside the page name names the rule set, not its expansion.
  assert.match(
    await page.textContent('#run-info'),
    /, 150 households, .*month 36, rule set adaptive, wage_cut=0\.05; every other parameter at its default\.$/,
  );

  const words = await reproduceWords(page);
  for (const variant of adaptive.variants) {
    assert.ok(words.some((w, i) => w === variant && words[i - 1] === '--variant'), `--variant ${variant}`);
  }
  assert.ok(words.some((w, i) => w === 'wage_cut=0.05' && words[i - 1] === '--set'), '--set wage_cut=0.05');
  const [csv] = await Promise.all([page.waitForEvent('download'), page.click('#csv')]);
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'hm-rules-'));
  const file = path.join(dir, 'series.csv');
  execFileSync(words[0], [...words.slice(1), '--series', file, '--quiet'], { stdio: ['ignore', 'ignore', 'pipe'] });
  assert.equal(fs.readFileSync(file, 'utf8'), fs.readFileSync(await csv.path(), 'utf8'));
  fs.rmSync(dir, { recursive: true, force: true });
  assert.deepEqual(page.problems, []);
  await page.close();
});
