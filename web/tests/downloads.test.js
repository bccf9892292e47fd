// The CSV download holds the current series (header step + the sixteen labels,
// one row per month, number text); each chart downloads as a PNG image drawn
// at twice a 900 x 420 chart, whatever the window, named after its run.
'use strict';

const { test } = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const { openDashboard, waitForMonth } = require('./helpers');
const { useServerAndBrowser } = require('./fixture');

const HEADER = [
  'step', 'Household Liquidity', 'Mean Price', 'Min Price', 'Max Price', 'Mean Wage', 'Min Wage', 'Max Wage',
  'Mean Open Positions', 'Min Open Positions', 'Max Open Positions', 'Firm Liquidity', 'Employment Rate',
  'Mean Dividend', 'Min Dividend', 'Max Dividend', 'Total Production',
].join(',');

const running = useServerAndBrowser();

test('the CSV download has the header and one row per month', async () => {
  const page = await openDashboard(running.browser.context, running.server.url);
  await page.fill('#param-init_households-value', '50');
  await page.click('#reset');
  await page.waitForFunction(() => window.hmDashboard.households() === 50);
  for (let month = 1; month <= 4; month++) {
    await page.click('#step');
    await waitForMonth(page, month);
  }
  const [download] = await Promise.all([page.waitForEvent('download'), page.click('#csv')]);
  assert.equal(download.suggestedFilename(), 'household-model-series.csv');
  const lines = fs.readFileSync(await download.path(), 'utf8').trimEnd().split('\n');
  assert.equal(lines[0], HEADER);
  assert.equal(lines.length, 5);
  lines.slice(1).forEach((line, i) => {
    const fields = line.split(',');
    assert.equal(fields.length, 17);
    assert.equal(fields[0], String(i + 1));
    for (const field of fields.slice(1)) assert.match(field, /^-?\d+\.\d+(e[+-]\d+)?$|^-?\d(\.\d+)?e[+-]\d\d+$/);
  });
  // The rows hold the values the page drew.
  const employment = await page.evaluate(() => window.hmDashboard.lastValues('Employment Rate'));
  assert.deepEqual(lines.slice(1).map((l) => Number(l.split(',')[12])), employment.slice(-4));
  await page.close();
});

test('each chart downloads as a PNG image', async () => {
  const page = await openDashboard(running.browser.context, running.server.url);
  const buttons = await page.$$('.hm-chart .png');
  assert.equal(buttons.length, 8);
  const run = await page.evaluate(() => window.hmDashboard.run());
  const month = Number(await page.textContent('#month'));
  for (const viewport of [{ width: 1280, height: 800 }, { width: 600, height: 800 }]) {
    await page.setViewportSize(viewport);
    const [download] = await Promise.all([page.waitForEvent('download'), buttons[3].click()]);
    assert.equal(download.suggestedFilename(), `employment-rate-run-${run}-month-${month}.png`);
    const bytes = fs.readFileSync(await download.path());
    assert.deepEqual([...bytes.subarray(0, 8)], [0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]);
    // IHDR: width and height, big-endian, after the signature, length and type.
    const size = [bytes.readUInt32BE(16), bytes.readUInt32BE(20)];
    assert.ok(size[0] >= 1800 && size[1] >= 900, `a PNG of ${size[0]} x ${size[1]} at ${viewport.width} px`);
  }
  assert.deepEqual(page.problems, []);
  await page.close();
});

test('the reproduce line, pasted into a shell, remakes the downloaded series exactly, and the run identity names it', async () => {
  const { execFileSync } = require('node:child_process');
  const os = require('node:os');
  const path = require('node:path');
  const page = await openDashboard(running.browser.context, running.server.url);
  await page.fill('#param-init_households-value', '80');
  await page.click('#reset');
  await page.waitForFunction(() => window.hmDashboard.households() === 80);
  for (let month = 1; month <= 6; month++) {
    await page.click('#step');
    await waitForMonth(page, month);
  }
  await page.waitForSelector('#reproduce-command:not(:empty)');
  const line = (await page.textContent('#reproduce-command')).trim();
  const command = line.split(/\s+/);
  assert.match(command[0], /household-run$/);
  assert.ok(command.includes('--entropy-seed'), line);
  assert.equal(command[command.indexOf('--steps') + 1], '6');

  const [csv] = await Promise.all([page.waitForEvent('download'), page.click('#csv')]);
  const [identity] = await Promise.all([page.waitForEvent('download'), page.click('#run-json')]);
  assert.equal(identity.suggestedFilename(), 'household-model-series.csv.run.json');
  const run = JSON.parse(fs.readFileSync(await identity.path(), 'utf8'));
  assert.equal(run.month, 6);
  assert.equal(run.parameters.init_households, 80);
  assert.equal(run.entropy_seed, command[command.indexOf('--entropy-seed') + 1]);
  // The stored command names the program as installed on PATH; the page's, as it runs from here.
  assert.equal(run.reproduce, ['household-run', ...command.slice(1, command.indexOf('--series'))].join(' '));

  // The line as the page shows it, pasted into a shell in the server's folder
  // (this process's), with the series written to a scratch file.
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'hm-reproduce-'));
  const pasted = line.replace(/ --series series\.csv$/, ` --series '${path.join(dir, 'series.csv')}' --quiet`);
  assert.notEqual(pasted, line);
  execFileSync('/bin/sh', ['-c', pasted], { cwd: process.cwd(), stdio: ['ignore', 'ignore', 'pipe'] });
  assert.equal(fs.readFileSync(path.join(dir, 'series.csv'), 'utf8'), fs.readFileSync(await csv.path(), 'utf8'));
  fs.rmSync(dir, { recursive: true, force: true });
  assert.deepEqual(page.problems, []);
  await page.close();
});
