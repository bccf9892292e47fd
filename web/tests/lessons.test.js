// Lessons taught from the page alone. "What happens when firms price
// differently?": a rule variant and a parameter value chosen in the panel,
// an intervention scheduled for month 120, Reset, 240 months; the page's CSV
// equals the series.csv its Reproduce line writes, byte for byte, and the
// line and the run identity name every non-default value, the variant and
// the intervention. Values the model refuses are refused with household-run's
// own messages.
'use strict';

const { test } = require('node:test');
const assert = require('node:assert/strict');
const { execFileSync } = require('node:child_process');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { openDashboard, waitForMonth, stateOf } = require('./helpers');
const { useServerAndBrowser } = require('./fixture');

const running = useServerAndBrowser();

async function runUntil(page, month) {
  await page.selectOption('#speed', 'max');
  await page.fill('#until', String(month));
  await page.click('#run-until');
  await waitForMonth(page, month);
  await page.waitForFunction(() => !window.hmDashboard.state().running);
}

test('a variant, a parameter and an intervention from the page: the Reproduce line remakes the CSV byte for byte', async () => {
  const page = await openDashboard(running.browser.context, running.server.url);
  const description = await (await fetch(new URL('/api/page', running.server.url))).json();
  const table = [...description.model_parameters, ...description.variant_parameters];
  assert.ok(description.variant_parameters.some((p) => p.name === 'wage_cut' && p.variant === 'adaptive_reservation_wages'));
  // Every parameter of the table but the bar's slider has a field, the variants' own
  // parameters too; every variant a switch.
  const fields = await page.$$eval('.model-parameter input[type="text"]', (inputs) => inputs.map((i) => i.id));
  assert.deepEqual(fields, table.filter((p) => p.name !== 'init_households').map((p) => `model-${p.name}-value`));

  await page.click('#lab > summary');
  await page.fill('#param-init_households-value', '200');
  await page.fill('#model-theta-value', '0.05');
  await page.check('#variant-monthly_demand');
  await page.click('#reset');
  await page.waitForFunction(() => window.hmDashboard.households() === 200);
  await page.fill('#intervention-action', 'household_money*=0.9');
  await page.fill('#intervention-month', '120');
  await page.click('#intervene');
  await page.waitForFunction(() => document.querySelectorAll('#intervention-list li').length === 1);
  assert.equal(await page.textContent('#intervention-list li'), '120:household_money*=0.9');
  assert.equal(await page.inputValue('#intervention-action'), '');

  await runUntil(page, 240);
  const state = await stateOf(running.server.url, page);
  assert.deepEqual(state.settings, ['init_households=200', 'theta=0.05']);
  assert.deepEqual(state.variants, ['monthly_demand']);
  assert.deepEqual(state.interventions, ['120:household_money*=0.9']);
  assert.match(
    await page.textContent('#run-info'),
    /, 200 households, .*month 240, theta=0\.05, rule variant monthly_demand, at 120:household_money\*=0\.9; every other parameter at its default\.$/,
  );
  // Every chart marks the intervention at its month.
  assert.deepEqual(
    await page.evaluate(() => [...Array(8).keys()].map((i) => window.hmDashboard.marks(i))),
    Array(8).fill([{ month: 120, label: '120:household_money*=0.9' }]),
  );

  const line = (await page.textContent('#reproduce-command')).trim();
  assert.match(line, / --set init_households=200 --set theta=0\.05 --variant monthly_demand --at '120:household_money\*=0\.9' --entropy-seed \d+ --steps 240 --series series\.csv$/);
  const [csv] = await Promise.all([page.waitForEvent('download'), page.click('#csv')]);
  const [identity] = await Promise.all([page.waitForEvent('download'), page.click('#run-json')]);
  const run = JSON.parse(fs.readFileSync(await identity.path(), 'utf8'));
  assert.equal(run.reproduce, ['household-run', ...line.split(' ').slice(1, line.split(' ').indexOf('--series'))].join(' '));

  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'hm-lesson-'));
  const pasted = line.replace(/ --series series\.csv$/, ` --series '${path.join(dir, 'series.csv')}' --quiet`);
  execFileSync('/bin/sh', ['-c', pasted], { cwd: process.cwd(), stdio: ['ignore', 'ignore', 'pipe'] });
  assert.equal(fs.readFileSync(path.join(dir, 'series.csv'), 'utf8'), fs.readFileSync(await csv.path(), 'utf8'));
  fs.rmSync(dir, { recursive: true, force: true });

  // A field left alone follows the run; the next Reset keeps what the last one built.
  await page.click('#reset');
  await page.waitForFunction(() => window.hmDashboard.renderedMonth() === 0);
  assert.deepEqual((await stateOf(running.server.url, page)).settings, ['init_households=200', 'theta=0.05']);
  assert.deepEqual(page.problems, []);
  await page.close();
});

test('values the model refuses are refused with the messages household-run gives, and change nothing', async () => {
  const page = await openDashboard(running.browser.context, running.server.url);
  const before = await stateOf(running.server.url, page);
  await page.click('#lab > summary');
  const cases = [
    ['#model-theta-value', '2', '--set', 'theta=2'],
    ['#model-beta-value', '1.5', '--set', 'beta=1.5'],
    ['#model-init_firms-value', '0', '--set', 'init_firms=0'],
  ];
  for (const [field, value, option, argument] of cases) {
    await page.fill(field, value);
    await page.evaluate(() => (document.getElementById('message').textContent = ''));
    await page.click('#reset');
    await page.waitForFunction(() => document.getElementById('message').textContent !== '');
    let expected = '';
    try {
      execFileSync(process.env.HM_RUN_BINARY || path.join(path.dirname(process.env.HM_MODEL_BINARY), 'household-run'),
        [option, argument, '--steps', '0'], { stdio: ['ignore', 'ignore', 'pipe'] });
    } catch (error) {
      expected = error.stderr.toString().trim().replace(/^household-run: (--set: )?/, '');
    }
    assert.notEqual(expected, '', `household-run refuses ${argument}`);
    assert.equal(await page.textContent('#message'), expected, argument);
    assert.equal((await stateOf(running.server.url, page)).run, before.run, `no new run for ${argument}`);
    await page.click(`${field.replace('-value', '-default')}`);
  }
  // An intervention the engine refuses: its own message, and nothing scheduled.
  await page.fill('#intervention-action', 'firm_price+=1');
  await page.click('#intervene');
  await page.waitForFunction(() => /firm_price/.test(document.getElementById('message').textContent));
  assert.deepEqual((await stateOf(running.server.url, page)).interventions, []);
  await page.close();
});

test('compare: a baseline on the same seeds without the interventions, drawn muted, and the difference on request', async () => {
  const page = await openDashboard(running.browser.context, running.server.url);
  await page.click('#lab > summary');
  await page.fill('#param-init_households-value', '100');
  await page.check('#compare');
  await page.click('#reset');
  await page.waitForFunction(() => window.hmDashboard.state().compare === true);
  // The poorer half gets money: a change in every run (with 100 households no one may be unemployed at month 20).
  await page.fill('#intervention-action', 'household_money@bottom0.5+=5');
  await page.fill('#intervention-month', '20');
  await page.click('#intervene');
  await page.waitForFunction(() => document.querySelectorAll('#intervention-list li').length === 1);
  await runUntil(page, 40);
  // Chart 7 is Household Liquidity: the baseline's line, drawn first (under), and the run's.
  assert.equal(await page.evaluate(() => window.hmDashboard.view(6)), 'baseline');
  const legend = await page.$$eval('.hm-chart', (boxes) => [...boxes[6].querySelectorAll('.u-legend .u-label')].map((l) => l.textContent));
  assert.deepEqual(legend, ['Month', 'Household Liquidity (baseline)', 'Household Liquidity']);
  const [baseline, own] = await page.evaluate(() => window.hmDashboard.drawn(6));

  // The baseline is the run without its intervention: the same seed and parameters in household-run.
  const line = (await page.textContent('#reproduce-command')).trim();
  const words = line.split(' ');
  const seed = words[words.indexOf('--entropy-seed') + 1];
  const program = words[0];
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'hm-baseline-'));
  const series = path.join(dir, 'series.csv');
  execFileSync(program, ['--set', 'init_households=100', '--entropy-seed', seed, '--steps', '40', '--series', series, '--quiet']);
  const rows = fs.readFileSync(series, 'utf8').trim().split('\n');
  const column = rows[0].split(',').indexOf('Household Liquidity');
  assert.deepEqual(baseline, rows.slice(-5).map((row) => Number(row.split(',')[column])));
  fs.rmSync(dir, { recursive: true, force: true });
  // The run drawn is the run, and the intervention at month 20 set it apart from its baseline.
  const values = await page.evaluate(() => window.hmDashboard.lastValues('Household Liquidity'));
  assert.deepEqual(own, values);
  assert.notDeepEqual(own, baseline);

  await page.selectOption('#compare-view', 'difference');
  assert.equal(await page.evaluate(() => window.hmDashboard.view(6)), 'difference');
  const [difference] = await page.evaluate(() => window.hmDashboard.drawn(6));
  assert.deepEqual(difference, own.map((v, i) => v - baseline[i]));
  assert.deepEqual(page.problems, []);
  await page.close();
});

test('a link to the setup opens a page that builds the same run in a run of its own', async () => {
  const page = await openDashboard(running.browser.context, running.server.url);
  await page.click('#lab > summary');
  await page.fill('#param-init_households-value', '60');
  await page.fill('#model-xi-value', '0.05');
  await page.check('#variant-closing_vacancies');
  await page.check('#compare');
  await page.click('#reset');
  await page.waitForFunction(() => window.hmDashboard.state().compare === true);
  await page.fill('#intervention-action', 'theta=0.5');
  await page.fill('#intervention-month', '30');
  await page.click('#intervene');
  await page.waitForFunction(() => document.querySelectorAll('#intervention-list li').length === 1);
  const link = await page.evaluate(() => window.hmDashboard.setupLink());

  const other = await openDashboard(running.browser.context, link);
  await other.waitForFunction(() => (window.hmDashboard.state().interventions || []).length === 1);
  const [a, b] = [await stateOf(running.server.url, page), await stateOf(running.server.url, other)];
  assert.notEqual(b.entropy_seed, a.entropy_seed);
  for (const key of ['settings', 'variants', 'interventions', 'compare']) assert.deepEqual(b[key], a[key], key);
  assert.equal(new URL(other.url()).search, '', 'the setup is built once, not again at a reload');
  await page.close();
  await other.close();
});
