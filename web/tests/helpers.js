// Shared by the browser tests, the screenshot tool and the speed benchmark:
// starts household-model on a free port and a headless Debian chromium with a
// fresh profile, and opens the dashboard in it.
'use strict';

const { spawn } = require('node:child_process');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { chromium } = require('playwright-core');

const CHROMIUM_ARGS = [
  '--no-sandbox',
  '--disable-gpu',
  '--disable-quic',
  '--no-first-run',
  '--disable-background-networking',
  '--disable-component-update',
  '--disable-sync',
];

// HM_MODEL_BINARY, or the program of the default build (build/apps/household-model).
function modelBinary() {
  const binary =
    process.env.HM_MODEL_BINARY || path.join(__dirname, '..', '..', 'build', 'apps', 'household-model');
  if (!fs.existsSync(binary)) {
    throw new Error(`no household-model program at ${binary}: build first, or set HM_MODEL_BINARY`);
  }
  return binary;
}

// Starts household-model with PORT=0 (any free port); resolves once it prints its address.
function startServer(extraEnv = {}) {
  const env = { ...process.env, PORT: '0', ...extraEnv };
  delete env.HOST;
  const child = spawn(modelBinary(), [], { env, stdio: ['ignore', 'pipe', 'pipe'] });
  let stderr = '';
  child.stderr.on('data', (chunk) => {
    stderr += chunk;
  });
  return new Promise((resolve, reject) => {
    let stdout = '';
    const timer = setTimeout(() => reject(new Error(`no address printed; stderr: ${stderr}`)), 60000);
    child.on('exit', (code) => reject(new Error(`household-model ended (${code}): ${stderr}`)));
    child.stdout.on('data', function onData(chunk) {
      stdout += chunk;
      const match = /http:\/\/127\.0\.0\.1:\d+\//.exec(stdout);
      if (!match) return;
      clearTimeout(timer);
      child.stdout.off('data', onData);
      child.stdout.resume(); // keep draining the model's output lines
      resolve({
        url: match[0],
        process: child,
        async stop() {
          if (child.exitCode !== null) return;
          const ended = new Promise((r) => child.once('exit', r));
          child.kill('SIGTERM');
          await ended;
        },
      });
    });
  });
}

async function launchBrowser(options = {}) {
  const profile = fs.mkdtempSync(path.join(os.tmpdir(), 'hm-chromium-'));
  const downloads = fs.mkdtempSync(path.join(os.tmpdir(), 'hm-downloads-'));
  const context = await chromium.launchPersistentContext(profile, {
    executablePath: process.env.HM_CHROMIUM || '/usr/bin/chromium',
    headless: true,
    // The fresh profile folder is passed to chromium as --user-data-dir.
    args: CHROMIUM_ARGS,
    viewport: options.viewport || { width: 1280, height: 800 },
    acceptDownloads: true,
    downloadsPath: downloads,
  });
  return {
    context,
    async close() {
      await context.close();
      fs.rmSync(profile, { recursive: true, force: true });
      fs.rmSync(downloads, { recursive: true, force: true });
    },
  };
}

// Opens the dashboard and waits until the live stream has delivered the current run and its texts.
async function openDashboard(context, url) {
  const page = await context.newPage();
  const problems = [];
  page.on('pageerror', (error) => problems.push(error.message));
  page.on('console', (message) => {
    if (message.type() === 'error') problems.push(message.text());
  });
  page.problems = problems;
  await page.goto(url);
  await page.waitForFunction(
    () =>
      window.hmDashboard &&
      window.hmDashboard.run() > 0 &&
      document.querySelector('.hm-element[data-place="1"]').textContent.length > 0,
    null,
    { timeout: 60000 },
  );
  return page;
}

// Waits until the page shows `month` as its month counter and every chart holds that many points.
async function waitForMonth(page, month) {
  await page.waitForFunction(
    (m) =>
      document.getElementById('month').textContent === String(m) &&
      window.hmDashboard.pointsPerChart().every((n) => n === m),
    month,
    { timeout: 60000 },
  );
}

// The run state of the run `page` shows (each tab has its own), or, without
// a page, of the run the server built at start.
async function stateOf(url, page) {
  const address = new URL('/api/state', url);
  if (page) {
    const session = await page.evaluate(() => window.hmDashboard.session());
    if (session.key) address.searchParams.set('key', session.key);
    else address.searchParams.set('run', session.id);
  }
  const response = await fetch(address);
  return response.json();
}

module.exports = { modelBinary, startServer, launchBrowser, openDashboard, waitForMonth, stateOf, CHROMIUM_ARGS };
