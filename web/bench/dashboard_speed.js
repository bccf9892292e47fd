// Speed of the dashboard in headless chromium (a benchmark, not a test):
// a 1000-household run "as fast as possible" for 20 seconds, reporting the
// months per second the page drew (and the server stepped), how smooth the
// page stayed, and how long Stop takes to take effect, from the click until
// the page shows the stopped run at its final month.
//
// Usage: node web/bench/dashboard_speed.js [seconds] [households] [lab]
// (the program is build/apps/household-model, or the one HM_MODEL_BINARY names);
// with "lab" the run has a paired baseline (compare on) and the page is
// scrolled to the distribution views, which follow every month drawn.
'use strict';

const { startServer, launchBrowser, openDashboard, stateOf } = require('../tests/helpers');

const seconds = Number(process.argv[2] || 20);
const households = Number(process.argv[3] || 1000);
const lab = process.argv[4] === 'lab';

function median(values) {
  const sorted = [...values].sort((a, b) => a - b);
  return sorted[Math.floor(sorted.length / 2)];
}

// Starts recording, in the page, the gap between animation frames and the
// number of long tasks (window.benchFrames; set .done to stop).
async function recordFrames(page) {
  await page.evaluate(() => {
    window.benchFrames = { gaps: [], longTasks: 0 };
    let last = performance.now();
    const frame = (now) => {
      window.benchFrames.gaps.push(now - last);
      last = now;
      if (!window.benchFrames.done) requestAnimationFrame(frame);
    };
    requestAnimationFrame(frame);
    new PerformanceObserver((list) => {
      window.benchFrames.longTasks += list.getEntries().length;
    }).observe({ entryTypes: ['longtask'] });
  });
}

async function main() {
  const server = await startServer();
  const browser = await launchBrowser();
  try {
    const page = await openDashboard(browser.context, server.url);
    await page.fill('#param-init_households-value', String(households));
    if (lab) {
      await page.click('#lab > summary');
      await page.check('#compare');
      await page.click('#lab > summary');
    }
    await page.click('#reset');
    await page.waitForFunction((h) => window.hmDashboard.households() === h && window.hmDashboard.run() > 1, households);
    await page.selectOption('#speed', 'max');
    if (lab) await page.locator('#distributions').scrollIntoViewIfNeeded();

    // Frame gaps and long tasks while running: how responsive the page stays.
    await recordFrames(page);

    await page.click('#start');
    await page.waitForFunction(() => window.hmDashboard.renderedMonth() > 0);
    const start = { wall: Date.now(), drawn: await page.evaluate(() => window.hmDashboard.renderedMonth()) };
    const serverStart = (await stateOf(server.url, page)).month;
    await page.waitForTimeout(seconds * 1000);
    const drawn = await page.evaluate(() => window.hmDashboard.renderedMonth());
    const serverMonth = (await stateOf(server.url, page)).month;
    const elapsed = (Date.now() - start.wall) / 1000;
    const frames = await page.evaluate(() => {
      window.benchFrames.done = true;
      const gaps = window.benchFrames.gaps.slice(5).sort((a, b) => a - b);
      return {
        count: gaps.length,
        p50: gaps[Math.floor(gaps.length * 0.5)],
        p95: gaps[Math.floor(gaps.length * 0.95)],
        max: gaps[gaps.length - 1],
        longTasks: window.benchFrames.longTasks,
      };
    });

    // Stop: from the click until the page shows the run stopped at its final month.
    const stopOnce = () =>
      page.evaluate(
        () =>
          new Promise((resolve) => {
            const clicked = performance.now();
            document.getElementById('start').click();
            let confirmed = null;
            const check = () => {
              const state = window.hmDashboard.state();
              if (!state.running && confirmed === null) confirmed = performance.now() - clicked;
              if (!state.running && window.hmDashboard.renderedMonth() === state.month) {
                resolve({ ms: performance.now() - clicked, confirmed, month: state.month });
              } else {
                requestAnimationFrame(check);
              }
            };
            check();
          }),
      );
    const latencies = [];
    const confirmations = [];
    let stopped = await stopOnce();
    latencies.push(stopped.ms);
    confirmations.push(stopped.confirmed);
    for (let i = 0; i < 4; i++) {
      await page.click('#start');
      await page.waitForTimeout(2000);
      stopped = await stopOnce();
      latencies.push(stopped.ms);
      confirmations.push(stopped.confirmed);
    }
    await page.waitForTimeout(300);
    const after = (await stateOf(server.url, page)).month;

    // Smoothness after 10,000 months: a one-household run is taken past month
    // 10,000, then watched at 100 months per second, where the model costs
    // next to nothing and every frame gap is the page's own.
    await page.fill('#param-init_households-value', '1');
    await page.click('#reset');
    await page.waitForFunction(() => window.hmDashboard.households() === 1);
    await page.fill('#until', '10000');
    await page.click('#run-until');
    await page.waitForFunction(() => window.hmDashboard.renderedMonth() === 10000, null, { timeout: 120000 });
    await page.selectOption('#speed', '100');
    await recordFrames(page);
    await page.click('#start');
    await page.mouse.move(640, 300);
    for (let x = 200; x < 1200; x += 50) {
      await page.mouse.move(x, 300);
      await page.waitForTimeout(200);
    }
    await page.click('#start');
    const late = await page.evaluate(() => {
      window.benchFrames.done = true;
      const gaps = window.benchFrames.gaps.slice(5).sort((a, b) => a - b);
      return {
        month: window.hmDashboard.renderedMonth(),
        p50: gaps[Math.floor(gaps.length * 0.5)],
        p95: gaps[Math.floor(gaps.length * 0.95)],
        max: gaps[gaps.length - 1],
        longTasks: window.benchFrames.longTasks,
      };
    });

    const report = {
      households,
      lab,
      seconds: Number(elapsed.toFixed(1)),
      months_drawn_per_second: Number(((drawn - start.drawn) / elapsed).toFixed(1)),
      months_stepped_per_second: Number(((serverMonth - serverStart) / elapsed).toFixed(1)),
      month_reached: drawn,
      frame_gap_ms: { p50: +frames.p50.toFixed(1), p95: +frames.p95.toFixed(1), max: +frames.max.toFixed(1) },
      long_tasks: frames.longTasks,
      stop_latency_ms: {
        median: +median(latencies).toFixed(1),
        max: +Math.max(...latencies).toFixed(1),
        all: latencies.map((v) => +v.toFixed(1)),
      },
      // From the click until the server's answer says stopped (no month begins after it).
      stop_confirmed_ms: {
        median: +median(confirmations).toFixed(1),
        max: +Math.max(...confirmations).toFixed(1),
      },
      month_unchanged_after_stop: after === stopped.month,
      after_10000_months: {
        month_reached: late.month,
        frame_gap_ms: { p50: +late.p50.toFixed(1), p95: +late.p95.toFixed(1), max: +late.max.toFixed(1) },
        long_tasks: late.longTasks,
      },
    };
    console.log(JSON.stringify(report, null, 2));
  } finally {
    await browser.close();
    await server.stop();
  }
}

main().catch((error) => {
  console.error(`dashboard_speed: ${error.stack || error.message}`);
  process.exit(1);
});
