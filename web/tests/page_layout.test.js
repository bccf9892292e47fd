// The page as loaded: its name, the 24 elements in order with their titles,
// series and colours, the Households slider, and a tidy layout at 1280 x 800
// and on a narrow window.
'use strict';

const { test } = require('node:test');
const assert = require('node:assert/strict');
const { openDashboard } = require('./helpers');
const { useServerAndBrowser } = require('./fixture');

const CHARTS = [
  ['Price Trends', ['Min Price', 'Mean Price', 'Max Price'], ['green', 'red', 'blue']],
  ['Wage Trends', ['Min Wage', 'Mean Wage', 'Max Wage'], ['green', 'red', 'blue']],
  ['Open Positions', ['Min Open Positions', 'Mean Open Positions', 'Max Open Positions'], ['green', 'red', 'blue']],
  ['Employment Rate', ['Employment Rate'], ['yellow']],
  ['Dividend Trends', ['Min Dividend', 'Mean Dividend', 'Max Dividend'], ['green', 'red', 'blue']],
  ['Total Production', ['Total Production'], ['red']],
  ['Household Liquidity', ['Household Liquidity'], ['red']],
  ['Firm Liquidity', ['Firm Liquidity'], ['purple']],
];

const running = useServerAndBrowser();

test('the page shows its name and the 24 elements in list order', async () => {
  const page = await openDashboard(running.browser.context, running.server.url);
  assert.equal(await page.title(), 'Household Model');
  assert.equal(await page.textContent('h1'), 'Household Model');
  await page.waitForFunction(() => document.querySelector('.hm-element[data-place="1"]').textContent.length > 0);

  const places = await page.$$eval('#elements > .hm-element', (boxes) =>
    boxes.map((box) => ({
      kind: box.dataset.kind,
      html: box.dataset.kind === 'text' ? box.innerHTML : null,
      labels: box.dataset.labels || null,
      colors: box.dataset.colors || null,
      legend: box.dataset.kind === 'chart' ? [...box.querySelectorAll('.u-legend .u-series .u-label')].map((l) => l.textContent) : null,
      hasCanvas: box.querySelector('canvas') !== null,
    })),
  );
  assert.equal(places.length, 24);
  CHARTS.forEach(([title, labels, colors], i) => {
    const [titlePlace, chartPlace, breakPlace] = places.slice(3 * i, 3 * i + 3);
    assert.deepEqual([titlePlace.kind, titlePlace.html], ['text', title], `place ${3 * i + 1}`);
    assert.equal(chartPlace.kind, 'chart', `place ${3 * i + 2}`);
    assert.deepEqual(chartPlace.labels.split('|'), labels);
    assert.deepEqual(chartPlace.colors.toLowerCase().split('|'), colors);
    assert.deepEqual(chartPlace.legend, ['Month', ...labels], 'legend');
    assert.ok(chartPlace.hasCanvas);
    assert.deepEqual([breakPlace.kind, breakPlace.html], ['text', '<br>'], `place ${3 * i + 3}`);
  });
  assert.deepEqual(page.problems, []);
  await page.close();
});

test('the Households slider has its label, bounds, initial value and description', async () => {
  const page = await openDashboard(running.browser.context, running.server.url);
  const slider = await page.$eval('#param-init_households', (input) => ({
    type: input.type,
    min: input.min,
    max: input.max,
    step: input.step,
    value: input.value,
    label: document.querySelector('label[for="param-init_households"]').textContent,
    note: document.getElementById('param-init_households-note').textContent,
  }));
  assert.deepEqual(
    { type: slider.type, min: slider.min, max: slider.max, step: slider.step, value: slider.value },
    { type: 'range', min: '1', max: '3000', step: '1', value: '1000' },
  );
  assert.equal(slider.label, 'Households');
  assert.match(slider.note, /Number of Households/);
  assert.match(slider.note, /takes effect at the next Reset/);

  // A new value is shown as waiting for the next reset.
  await page.fill('#param-init_households-value', '250');
  await page.waitForFunction(() =>
    /250 takes effect at the next Reset/.test(document.getElementById('param-init_households-note').textContent),
  );
  assert.equal(await page.inputValue('#param-init_households'), '250');
  await page.close();
});

test('the page is tidy at 1280 x 800 and on a narrow window', async () => {
  for (const viewport of [{ width: 1280, height: 800 }, { width: 390, height: 800 }]) {
    const page = await openDashboard(running.browser.context, running.server.url);
    await page.setViewportSize(viewport);
    await page.waitForTimeout(300); // the charts follow the window after a short pause
    const layout = await page.evaluate(() => {
      const controls = [...document.querySelectorAll('.controls button, .controls select, .controls input, #csv')];
      const charts = [...document.querySelectorAll('.hm-chart')];
      return {
        pageWidth: document.documentElement.scrollWidth,
        windowWidth: window.innerWidth,
        controlsInside: controls.every((c) => {
          const r = c.getBoundingClientRect();
          return r.left >= 0 && r.right <= window.innerWidth + 0.5 && r.width > 0;
        }),
        chartsInside: charts.every((c) => c.getBoundingClientRect().right <= window.innerWidth + 0.5),
        firstChartWidth: charts[0].getBoundingClientRect().width,
      };
    });
    assert.ok(layout.pageWidth <= layout.windowWidth, `no sideways scrolling at ${viewport.width}px`);
    assert.ok(layout.controlsInside, `every control within the window at ${viewport.width}px`);
    assert.ok(layout.chartsInside, `every chart within the window at ${viewport.width}px`);
    assert.ok(layout.firstChartWidth > viewport.width * 0.6, 'charts use the width');
    await page.close();
  }
});
