// Controls that explain themselves: the Households field names what is wrong
// with a value and Reset refuses it, also while an earlier Reset is on its
// way (whose answer then leaves the refusal and the typed value alone); each
// tab shows a run of its own and, apart from it, the value the next Reset
// builds, and keeps its run across a reload; the run's identity and, when the
// run state carries its entropy seed, the command that repeats it.
'use strict';

const { test } = require('node:test');
const assert = require('node:assert/strict');
const { openDashboard, waitForMonth, stateOf } = require('./helpers');
const { useServerAndBrowser } = require('./fixture');

const running = useServerAndBrowser();

const FIELD = '#param-init_households-value';
const NOTE = '#param-init_households-note';

async function resetWith(page, households) {
  await page.fill(FIELD, String(households));
  await page.click('#reset');
  await page.waitForFunction((h) => window.hmDashboard.households() === h, households);
}

test('the Households field names a value it cannot use, keeps it, and Reset refuses it', async () => {
  const page = await openDashboard(running.browser.context, running.server.url);
  await resetWith(page, 12);
  const before = await stateOf(running.server.url, page);
  const cases = [
    ['5000', /5000 is outside 1 to 3000/],
    ['0', /0 is outside 1 to 3000/],
    ['-3', /-3 is outside 1 to 3000/],
    ['12.5', /12\.5 is not a whole number/],
    ['', /enter a whole number from 1 to 3000/i],
  ];
  for (const [typed, reason] of cases) {
    await page.fill(FIELD, typed);
    await page.press(FIELD, 'Tab'); // leaving the field does not put another value in it
    assert.equal(await page.inputValue(FIELD), typed);
    assert.match(await page.textContent(NOTE), reason, `note for "${typed}"`);
    assert.equal(await page.getAttribute(FIELD, 'aria-invalid'), 'true');

    await page.click('#reset');
    await page.waitForFunction(() => /^Reset refused/.test(document.getElementById('message').textContent));
    const message = await page.textContent('#message');
    assert.match(message, /^Reset refused: Households: /);
    assert.match(message, reason, `message for "${typed}"`);
    const after = await stateOf(running.server.url, page);
    assert.deepEqual([after.run, after.households], [before.run, before.households], `no new run for "${typed}"`);
    await page.evaluate(() => (document.getElementById('message').textContent = ''));
  }

  // A usable value clears the complaint and Reset builds it.
  await page.fill(FIELD, '3000');
  assert.equal(await page.getAttribute(FIELD, 'aria-invalid'), 'false');
  assert.match(await page.textContent(NOTE), /3000 takes effect at the next Reset \(this run has 12\)/);
  await page.click('#reset');
  await page.waitForFunction(() => window.hmDashboard.households() === 3000, null, { timeout: 60000 });
  assert.equal((await stateOf(running.server.url, page)).households, 3000);
  assert.match(await page.textContent(NOTE), /takes effect at the next Reset\.$/);
  assert.deepEqual(page.problems, []);
  await page.close();
});

test('a refusal shown and a value typed while an earlier Reset is on its way both stay when it is answered', async () => {
  const page = await openDashboard(running.browser.context, running.server.url);
  await resetWith(page, 12);
  // Know when the page has read the next Reset's answer: its handler runs in
  // the microtasks after the body is read, before this timer.
  await page.evaluate(() => {
    const original = window.fetch;
    window.resetAnswered = new Promise((resolve) => {
      window.fetch = async (...args) => {
        const response = await original(...args);
        if (new URL(String(args[0]), location.href).pathname === '/api/reset') {
          const read = response.json.bind(response);
          response.json = async () => {
            const body = await read();
            setTimeout(resolve, 0);
            return body;
          };
        }
        return response;
      };
    });
  });
  // Hold that Reset's request until the refusal is on the page.
  let release;
  const held = new Promise((resolve) => (release = resolve));
  await page.route('**/api/reset*', async (route) => {
    await held;
    await route.continue();
  });
  try {
    await page.fill(FIELD, '20');
    await page.click('#reset');
    await page.fill(FIELD, '5000');
    await page.click('#reset');
    await page.waitForFunction(() => /^Reset refused/.test(document.getElementById('message').textContent));
    release();
    await page.evaluate(() => window.resetAnswered);
    assert.equal((await stateOf(running.server.url, page)).households, 20);
    assert.match(await page.textContent('#message'), /^Reset refused: Households: 5000 is outside 1 to 3000/);
    // The value typed after that Reset was sent is still the user's: a run
    // started elsewhere does not replace it.
    const { key } = await page.evaluate(() => window.hmDashboard.session());
    await fetch(new URL(`/api/reset?key=${key}`, running.server.url), {
      method: 'POST',
      headers: { 'Content-Type': 'application/json' },
      body: JSON.stringify({ init_households: 30 }),
    });
    await page.waitForFunction(() => window.hmDashboard.households() === 30);
    assert.equal(await page.inputValue(FIELD), '5000');
  } finally {
    await page.unroute('**/api/reset*');
  }
  await page.close();
});

test('each tab shows a run of its own, apart from it the value the next Reset builds, and keeps it across a reload', async () => {
  const first = await openDashboard(running.browser.context, running.server.url);
  await resetWith(first, 30);

  const second = await openDashboard(running.browser.context, running.server.url);
  assert.equal(await second.inputValue(FIELD), '1000', 'a new tab offers the initial value, not another tab\'s run');
  assert.match(await second.textContent('#run-info'), /^Run \d+, 1000 households, /);
  const ids = await Promise.all([first, second].map((p) => p.evaluate(() => window.hmDashboard.session().id)));
  assert.notEqual(ids[0], ids[1]);

  // A value typed in one tab stays there, and its run stays, while another tab starts a new run.
  await second.fill(FIELD, '77');
  await resetWith(first, 40);
  await second.waitForTimeout(300);
  assert.equal(await second.evaluate(() => window.hmDashboard.households()), 1000);
  assert.equal(await second.inputValue(FIELD), '77');
  assert.match(await second.textContent(NOTE), /77 takes effect at the next Reset \(this run has 1000\)/);

  // A reload shows the tab's own run again.
  await first.click('#step');
  await waitForMonth(first, 1);
  await first.reload();
  await first.waitForFunction(() => window.hmDashboard.households() === 40);
  await waitForMonth(first, 1);
  assert.equal(await first.evaluate(() => window.hmDashboard.session().id), ids[0]);
  for (const page of [first, second]) await page.close();
});

test('the run identity line, and the command that repeats the run when its seed is known', async () => {
  const page = await openDashboard(running.browser.context, running.server.url);
  await resetWith(page, 8);
  await page.click('#step');
  await waitForMonth(page, 1);
  const state = await stateOf(running.server.url, page);
  const info = await page.textContent('#run-info');
  if (typeof state.entropy_seed === 'string') {
    assert.equal(info, `Run ${state.run}, 8 households, entropy seed ${state.entropy_seed}, month 1; every other parameter at its default.`);
    const program = (await (await fetch(new URL('/api/page', running.server.url))).json()).run_program;
    assert.match(program, /household-run$/);
    assert.equal(
      await page.textContent('#reproduce-command'),
      `${program} --set init_households=8 --entropy-seed ${state.entropy_seed} --steps 1 --series series.csv`,
    );
  } else {
    assert.equal(info, `Run ${state.run}, 8 households, month 1; every other parameter at its default.`);
    assert.equal(await page.isVisible('#reproduce'), false, 'no command without a seed');
  }
  await page.close();
});

// A stream that reports a run with its entropy seed (larger than 2^53, so it
// travels as text), made up here so the page can be checked on any server.
function streamWithSeed(labels, seed) {
  const months = 3;
  const event = (name, data) => `event: ${name}\ndata: ${JSON.stringify(data)}\n\n`;
  return (
    'retry: 600000\n\n' +
    event('hello', { run: 7, households: 42, labels }) +
    event('state', {
      run: 7, households: 42, month: months, running: false, months_per_second: null, until: null,
      sequence: 1, entropy_seed: seed,
    }) +
    event('text', { html: Array.from({ length: 24 }, (_, i) => (i % 3 === 1 ? null : i % 3 === 0 ? `Title ${i}` : '<br>')) }) +
    event('points', { from: 1, columns: labels.map((_, c) => Array.from({ length: months }, (__, m) => c + m / 10)) })
  );
}

test('with an entropy seed in the run state the page names it, offers the command and captions downloads with it', async () => {
  const seed = '18446744073709551617';
  const labels = (await (await fetch(new URL('/api/page', running.server.url))).json()).labels;
  const { context } = running.browser;
  await context.grantPermissions(['clipboard-read', 'clipboard-write'], { origin: running.server.url.replace(/\/$/, '') });
  await context.route('**/api/events*', (route) =>
    route.fulfill({ status: 200, contentType: 'text/event-stream', body: streamWithSeed(labels, seed) }),
  );
  try {
    const page = await openDashboard(context, running.server.url);
    await waitForMonth(page, 3);
    assert.equal(
      await page.textContent('#run-info'),
      `Run 7, 42 households, entropy seed ${seed}, month 3; every other parameter at its default.`,
    );
    const program = (await (await fetch(new URL('/api/page', running.server.url))).json()).run_program;
    const command = `${program} --set init_households=42 --entropy-seed ${seed} --steps 3 --series series.csv`;
    assert.equal(await page.isVisible('#reproduce'), true);
    assert.equal(await page.textContent('#reproduce-command'), command);
    await page.click('#copy-reproduce');
    await page.waitForFunction(() => document.getElementById('message').textContent === 'Command copied.');
    assert.equal(await page.evaluate(() => navigator.clipboard.readText()), command);
    assert.equal(
      await page.evaluate(() => window.hmDashboard.caption()),
      `Household Model, run 7: 42 households, months 1–3, entropy seed ${seed}; every other parameter at its default.`,
    );
    await page.close();
  } finally {
    await context.unroute('**/api/events*');
  }
});
