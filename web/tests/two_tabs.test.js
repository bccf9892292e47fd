// Every tab runs a run of its own: steps, starts and resets in one tab leave
// another's run alone. A presenter's run is followed by other tabs read-only:
// they see its months, its resets and its state, and cannot change it.
'use strict';

const { test } = require('node:test');
const assert = require('node:assert/strict');
const { openDashboard, waitForMonth, stateOf, startServer } = require('./helpers');
const { useServerAndBrowser } = require('./fixture');

const running = useServerAndBrowser();
const values = (page) => page.evaluate(() => window.hmDashboard.lastValues('Household Liquidity'));

test('two tabs run two different runs', async () => {
  const first = await openDashboard(running.browser.context, running.server.url);
  const second = await openDashboard(running.browser.context, running.server.url);
  await first.fill('#param-init_households-value', '30');
  await first.click('#reset');
  await first.waitForFunction(() => window.hmDashboard.households() === 30);
  await first.click('#step');
  await waitForMonth(first, 1);
  await first.click('#step');
  await waitForMonth(first, 2);

  // The second tab's run is still the one it opened with, at month 0.
  await waitForMonth(second, 0);
  assert.equal(await second.evaluate(() => window.hmDashboard.households()), 1000);
  const [a, b] = [await stateOf(running.server.url, first), await stateOf(running.server.url, second)];
  assert.deepEqual([a.households, a.month, b.households, b.month], [30, 2, 1000, 0]);
  assert.notEqual(a.entropy_seed, b.entropy_seed);

  await second.fill('#param-init_households-value', '5');
  await second.click('#reset');
  await second.waitForFunction(() => window.hmDashboard.households() === 5);
  await second.selectOption('#speed', '50');
  await second.click('#start');
  await second.waitForFunction(() => window.hmDashboard.renderedMonth() >= 3);
  await second.click('#start');
  await second.waitForFunction(() => document.getElementById('start').textContent === 'Start');
  assert.equal(await first.textContent('#start'), 'Start');
  assert.deepEqual([(await stateOf(running.server.url, first)).month, await first.evaluate(() => window.hmDashboard.households())], [2, 30]);
  assert.deepEqual(first.problems, []);
  assert.deepEqual(second.problems, []);
  await first.close();
  await second.close();
});

test('a presenter\'s run is followed read-only by a second tab', async () => {
  const presenter = await openDashboard(running.browser.context, running.server.url);
  await presenter.fill('#param-init_households-value', '40');
  await presenter.click('#reset');
  await presenter.waitForFunction(() => window.hmDashboard.households() === 40);
  await presenter.click('#step');
  await waitForMonth(presenter, 1);
  await presenter.click('#present');
  await presenter.waitForFunction(() => document.getElementById('present').getAttribute('aria-pressed') === 'true');
  const link = await presenter.getAttribute('#present-link a', 'href');
  const id = await presenter.evaluate(() => window.hmDashboard.session().id);
  assert.equal(new URL(link).searchParams.get('follow'), id);

  // A student's own tab is offered the presenter's run, and the link opens it read-only.
  const student = await openDashboard(running.browser.context, running.server.url);
  await student.waitForSelector('#follow-offer:not([hidden])', { timeout: 15000 });
  assert.equal(new URL(await student.getAttribute('#follow-offer', 'href'), running.server.url).searchParams.get('follow'), id);
  const follower = await openDashboard(running.browser.context, link);
  await waitForMonth(follower, 1);
  assert.equal(await follower.evaluate(() => window.hmDashboard.households()), 40);
  assert.deepEqual(await values(follower), await values(presenter));
  assert.match(await follower.textContent('#follow-banner'), new RegExp(`presenter's run ${id} read-only`));
  for (const control of ['#reset', '#step', '#start', '#speed', '#param-init_households-value']) {
    assert.equal(await follower.isDisabled(control), true, `${control} is off in a following tab`);
  }

  // It follows the presenter's steps and resets.
  await presenter.click('#step');
  await waitForMonth(follower, 2);
  assert.deepEqual(await values(follower), await values(presenter));
  await presenter.fill('#param-init_households-value', '12');
  await presenter.click('#reset');
  await follower.waitForFunction(() => window.hmDashboard.households() === 12);
  await waitForMonth(follower, 0);

  // The server refuses the run's id as a key: only the presenter's tab controls it.
  const refused = await fetch(new URL(`/api/step?run=${id}`, running.server.url), { method: 'POST' });
  assert.equal(refused.status, 403);
  assert.match((await refused.json()).error, /read-only/);
  assert.deepEqual(follower.problems, []);
  for (const page of [presenter, student, follower]) await page.close();
});

test('a tab past the limit on runs says so, names the limit, and gets a run once one is free', async () => {
  const server = await startServer({ HM_MAX_RUNS: '2', HM_RUN_IDLE_SECONDS: '2' });
  try {
    const first = await openDashboard(running.browser.context, server.url);
    const second = await running.browser.context.newPage();
    await second.goto(server.url);
    await second.waitForSelector('#limit:not([hidden])');
    assert.match(await second.textContent('#limit'), /^No run of your own yet: .*\(2, HM_MAX_RUNS\).*2 s \(HM_RUN_IDLE_SECONDS\)/);
    assert.equal(await second.evaluate(() => window.hmDashboard.run()), 0);
    // The first tab closes; its run is freed after the idle time, and the second tab asks again.
    await first.close();
    await second.waitForFunction(() => window.hmDashboard.run() > 0, null, { timeout: 60000 });
    assert.equal(await second.isHidden('#limit'), true);
    await second.click('#step');
    await waitForMonth(second, 1);
    await second.close();
  } finally {
    await server.stop();
  }
});
