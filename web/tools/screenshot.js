// Saves a picture of the dashboard after 120 months of a 1000-household run.
// Usage: node web/tools/screenshot.js [out.png] [width] [height]
// (the program is build/apps/household-model, or the one HM_MODEL_BINARY names)
'use strict';

const path = require('node:path');
const { startServer, launchBrowser, openDashboard, waitForMonth } = require('../tests/helpers');

async function main() {
  const out = process.argv[2] || path.join(__dirname, '..', '..', 'docs', 'screenshot.png');
  const width = Number(process.argv[3] || 1280);
  const height = Number(process.argv[4] || 800);
  const server = await startServer();
  const browser = await launchBrowser({ viewport: { width, height } });
  try {
    const page = await openDashboard(browser.context, server.url);
    await page.selectOption('#speed', 'max');
    await page.fill('#until', '120');
    await page.click('#run-until');
    await waitForMonth(page, 120);
    await page.waitForFunction(() => !window.hmDashboard.state().running);
    await page.fill('#until', '');
    await page.evaluate(() => document.activeElement.blur());
    await page.waitForTimeout(300);
    await page.screenshot({ path: out, fullPage: process.env.HM_FULL_PAGE === '1' });
    console.log(`saved ${out}`);
  } finally {
    await browser.close();
    await server.stop();
  }
}

main().catch((error) => {
  console.error(`screenshot: ${error.message}`);
  process.exit(1);
});
