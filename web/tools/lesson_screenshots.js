// Saves pictures of three lessons taught from the page alone, each driven by
// the page's own controls, at 1920x1080, 1366x768 and 390x844 (a phone), and
// one of projector mode at 1920x1080:
//   rules-<size>.png         "What happens when firms price differently?": the adaptive
//                            rule set and theta=0.05 from the panel, Reset, 240 months
//   levy-<size>.png          "A wealth tax": compare on, a levy with an equal rebate at
//                            month 120, 240 months, the charts' difference view
//   distribution-<size>.png  "Who holds the money?": the household-money histogram,
//                            the Lorenz curve and the Gini at month 60
//   projector-1920x1080.png  the levy lesson in projector mode, and
//   projector-enlarged-1920x1080.png  with its first chart enlarged by a click
// Usage: node web/tools/lesson_screenshots.js [folder (default /tmp/lessons)]
// (the program is build/apps/household-model, or the one HM_MODEL_BINARY names;
// HM_FULL_PAGE=1 saves the whole page instead of the window)
'use strict';

const fs = require('node:fs');
const path = require('node:path');
const { startServer, launchBrowser, openDashboard, waitForMonth } = require('../tests/helpers');

const SIZES = [
  [1920, 1080],
  [1366, 768],
  [390, 844],
];

async function runUntil(page, month) {
  await page.selectOption('#speed', 'max');
  await page.fill('#until', String(month));
  await page.click('#run-until');
  await waitForMonth(page, month);
  await page.waitForFunction(() => !window.hmDashboard.state().running);
  await page.fill('#until', '');
}

// Scrolls `selector` to the top of the window, below the bar when the bar stays on screen.
async function scrollToBelowBar(page, selector) {
  await page.evaluate((s) => {
    const bar = document.querySelector('.bar');
    const sticky = getComputedStyle(bar).position === 'sticky';
    const top = document.querySelector(s).getBoundingClientRect().top + window.scrollY;
    window.scrollTo(0, Math.max(0, top - (sticky ? bar.offsetHeight : 0) - 4));
  }, selector);
}

async function save(page, out) {
  await page.evaluate(() => document.activeElement && document.activeElement.blur());
  await page.waitForTimeout(400);
  await page.screenshot({ path: out, fullPage: process.env.HM_FULL_PAGE === '1' });
  console.log(`saved ${out}`);
}

// "What happens when firms price differently?"
async function rulesLesson(page) {
  await page.click('#lab > summary');
  await page.selectOption('#rule-set-choice', 'adaptive');
  await page.fill('#model-theta-value', '0.05');
  await page.click('#reset');
  await page.waitForFunction(() => (window.hmDashboard.state().variants || []).length > 0);
  await runUntil(page, 240);
  await scrollToBelowBar(page, '#elements');
}

// "A wealth tax": a levy of a tenth of every household's money, rebated equally.
async function levyLesson(page) {
  await page.click('#lab > summary');
  await page.check('#compare');
  await page.click('#reset');
  await page.waitForFunction(() => window.hmDashboard.state().compare === true);
  await page.fill('#intervention-action', 'household_money_levy=0.1');
  await page.fill('#intervention-month', '120');
  await page.click('#intervene');
  await page.waitForFunction(() => document.querySelectorAll('#intervention-list li').length === 1);
  await runUntil(page, 240);
  await page.selectOption('#compare-view', 'difference');
  await page.click('#lab > summary');
  await scrollToBelowBar(page, '#elements');
}

// "Who holds the money?"
async function distributionLesson(page) {
  await runUntil(page, 60);
  await page.selectOption('#distribution-field', 'household_money');
  await scrollToBelowBar(page, '#distributions');
  await page.waitForFunction(() => (window.hmDashboard.distribution() || {}).month === 60);
}

const LESSONS = [
  ['rules', rulesLesson],
  ['levy', levyLesson],
  ['distribution', distributionLesson],
];

async function main() {
  const folder = process.argv[2] || '/tmp/lessons';
  fs.mkdirSync(folder, { recursive: true });
  const server = await startServer();
  try {
    for (const [width, height] of SIZES) {
      const browser = await launchBrowser({ viewport: { width, height } });
      try {
        for (const [name, lesson] of LESSONS) {
          const page = await openDashboard(browser.context, server.url);
          await lesson(page);
          await save(page, path.join(folder, `${name}-${width}x${height}.png`));
          if (name === 'levy' && width === 1920) {
            await page.click('#projector');
            await scrollToBelowBar(page, '#elements');
            await save(page, path.join(folder, `projector-${width}x${height}.png`));
            // A click on a chart enlarges it; the pointer then leaves it, so the
            // legend reads the latest month.
            await page.click('.hm-chart >> nth=0', { position: { x: 200, y: 120 } });
            await page.mouse.move(1, height - 1);
            await save(page, path.join(folder, `projector-enlarged-${width}x${height}.png`));
          }
          if (page.problems.length > 0) console.error(`${name}: ${page.problems.join('; ')}`);
          await page.close();
        }
      } finally {
        await browser.close();
      }
    }
  } finally {
    await server.stop();
  }
}

main().catch((error) => {
  console.error(`lesson_screenshots: ${error.message}`);
  process.exit(1);
});
