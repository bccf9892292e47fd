// The page as loaded: its name, the 24 elements in order with their titles,
// series and colours, the Households slider, and a tidy layout at 1280 x 800
// and on a narrow window: charts two, three or four to a row on a wide window
// (the wider, the more), in element order, one to a row on a narrow one.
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
  assert.equal(await page.getAttribute('#reset', 'title'), 'Build a new model from the Households value');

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
      // Every control shown (the command's Copy button shows only with a known seed).
      const controls = [...document.querySelectorAll('.controls button, .controls select, .controls input, #csv')].filter(
        (c) => c.id !== 'copy-reproduce' || c.checkVisibility(),
      );
      const charts = [...document.querySelectorAll('.hm-chart')];
      return {
        pageWidth: document.documentElement.scrollWidth,
        windowWidth: window.innerWidth,
        controlsInside: controls.every((c) => {
          const r = c.getBoundingClientRect();
          return r.left >= 0 && r.right <= window.innerWidth + 0.5 && r.width > 0;
        }),
        chartsInside: charts.every((c) => c.getBoundingClientRect().right <= window.innerWidth + 0.5),
        firstRowWidth: charts
          .filter((c) => c.getBoundingClientRect().top === charts[0].getBoundingClientRect().top)
          .reduce((sum, c) => sum + c.getBoundingClientRect().width, 0),
      };
    });
    assert.ok(layout.pageWidth <= layout.windowWidth, `no sideways scrolling at ${viewport.width}px`);
    assert.ok(layout.controlsInside, `every control within the window at ${viewport.width}px`);
    assert.ok(layout.chartsInside, `every chart within the window at ${viewport.width}px`);
    assert.ok(layout.firstRowWidth > viewport.width * 0.85, 'charts use the width');
    await page.close();
  }
});

// The boxes of the eight charts, the control bar and the 24 places in document order.
function boxesAt(page) {
  return page.evaluate(() => {
    const rect = (el) => {
      const r = el.getBoundingClientRect();
      return { left: r.left, right: r.right, top: r.top + window.scrollY, bottom: r.bottom + window.scrollY };
    };
    return {
      charts: [...document.querySelectorAll('.hm-chart')].map(rect),
      titles: [...document.querySelectorAll('.hm-text')].filter((t) => t.textContent.trim()).map(rect),
      bar: rect(document.querySelector('.bar')),
      places: [...document.querySelectorAll('#elements > .hm-element')].map((e) => Number(e.dataset.place)),
    };
  });
}

test('charts stand two to four to a row in element order on a wide window, one to a row on a narrow one', async () => {
  const cases = [
    { viewport: { width: 2560, height: 1440 }, perRow: 4 },
    { viewport: { width: 1920, height: 1080 }, perRow: 4 },
    { viewport: { width: 1600, height: 900 }, perRow: 3 },
    { viewport: { width: 1280, height: 720 }, perRow: 2 },
    { viewport: { width: 1000, height: 900 }, perRow: 2 },
    { viewport: { width: 999, height: 900 }, perRow: 1 },
    { viewport: { width: 800, height: 900 }, perRow: 1 },
    { viewport: { width: 600, height: 900 }, perRow: 1 },
  ];
  for (const { viewport, perRow } of cases) {
    const page = await openDashboard(running.browser.context, running.server.url);
    await page.setViewportSize(viewport);
    await page.waitForTimeout(300);
    const { charts, titles, bar, places } = await boxesAt(page);
    const where = `at ${viewport.width} x ${viewport.height}`;
    assert.deepEqual(places, Array.from({ length: 24 }, (_, i) => i + 1), `document order ${where}`);
    assert.equal(charts.length, 8);
    charts.forEach((box, i) => {
      const column = i % perRow;
      const rowStart = charts[i - column];
      assert.equal(box.top, rowStart.top, `${where}: chart ${i + 1} starts its row's line`);
      if (column > 0) assert.ok(box.left >= charts[i - 1].right, `${where}: chart ${i + 1} right of chart ${i}`);
      if (i >= perRow) {
        assert.ok(box.top >= charts[i - perRow].bottom, `${where}: chart ${i + 1} below chart ${i + 1 - perRow}`);
      }
      // Each chart's title stands right above it.
      assert.ok(titles[i].bottom <= box.top && box.top - titles[i].bottom < 12, `${where}: title ${i + 1} above its chart`);
      assert.ok(titles[i].left >= box.left - 1 && titles[i].left < box.left + 20, `${where}: title ${i + 1} over its chart`);
      // The control bar never lies over a chart of the page as loaded.
      assert.ok(box.top >= bar.bottom, `${where}: chart ${i + 1} below the control bar`);
    });
    // Scrolled to the last chart (when the page is taller than the window), the run controls are still in the window.
    await page.evaluate(() => window.scrollTo(0, document.body.scrollHeight));
    await page.waitForTimeout(100);
    const step = await page.$eval('#step', (b) => {
      const r = b.getBoundingClientRect();
      const scrolls = document.documentElement.scrollHeight > window.innerHeight;
      return { top: r.top, bottom: r.bottom, scrolled: !scrolls || window.scrollY > 0 };
    });
    assert.ok(step.scrolled && step.top >= 0 && step.bottom <= viewport.height, `${where}: Step in view`);
    if (perRow >= 2) {
      // On a landscape screen two rows of charts are in the window at once: all eight four to a row.
      const last = 2 * perRow - 1;
      assert.ok(charts[last].bottom <= viewport.height, `${where}: ${last + 1} charts in view (bottom ${charts[last].bottom})`);
    }
    // Each chart's value axis menu stands in its title's row, clear of the title.
    const menus = await page.$$eval('.hm-chart select.axis', (selects) =>
      selects.map((s) => {
        const r = s.getBoundingClientRect();
        return { left: r.left, right: r.right, top: r.top + window.scrollY, bottom: r.bottom + window.scrollY };
      }),
    );
    menus.forEach((menu, i) => {
      assert.ok(menu.bottom <= charts[i].top && menu.right <= charts[i].right + 0.5, `${where}: menu ${i + 1} over its chart`);
      assert.ok(menu.left > titles[i].left + 10 && menu.top >= titles[i].top - 4, `${where}: menu ${i + 1} in the title row`);
    });
    await page.close();
  }
});

test('on a phone every touch target is at least 44 px each way, and the chart row\'s controls overlap nothing', async () => {
  const page = await openDashboard(running.browser.context, running.server.url);
  await page.setViewportSize({ width: 390, height: 844 });
  await page.waitForTimeout(300);
  await page.click('#lab > summary');
  const layout = await page.evaluate(() => {
    const rect = (el) => {
      const r = el.getBoundingClientRect();
      return { left: r.left, right: r.right, top: r.top + window.scrollY, bottom: r.bottom + window.scrollY };
    };
    const small = [];
    for (const control of document.querySelectorAll('button, select, input, a[href], summary, textarea')) {
      if (!control.checkVisibility()) continue;
      // A box ticked through its label is touched through the label.
      const target = ['checkbox', 'radio'].includes(control.type) ? control.closest('label') || control : control;
      const r = target.getBoundingClientRect();
      if (r.width < 44 || r.height < 44) {
        small.push(`${control.tagName.toLowerCase()}#${control.id}.${control.className} ${Math.round(r.width)}x${Math.round(r.height)}`);
      }
    }
    return {
      small,
      charts: [...document.querySelectorAll('.hm-chart')].slice(0, 8).map((box) => ({
        box: rect(box),
        plot: rect(box.querySelector('.u-over')),
        legend: rect(box.querySelector('.u-legend')),
        png: rect(box.querySelector('.png')),
        tools: rect(box.querySelector('.chart-tools')),
      })),
      titles: [...document.querySelectorAll('.hm-text')].filter((t) => t.textContent.trim()).slice(0, 8).map((title) => {
        const range = document.createRange();
        range.selectNodeContents(title);
        const r = range.getBoundingClientRect();
        return { left: r.left, right: r.right, top: r.top + window.scrollY, bottom: r.bottom + window.scrollY };
      }),
    };
  });
  assert.deepEqual(layout.small, [], 'controls under 44 px');
  const apart = (a, b) => a.right <= b.left || b.right <= a.left || a.bottom <= b.top || b.bottom <= a.top;
  layout.charts.forEach((chart, i) => {
    const where = `chart ${i + 1}`;
    assert.ok(apart(chart.tools, layout.titles[i]), `${where}: the "?" and axis menu clear of the title's text`);
    assert.ok(chart.tools.bottom <= chart.box.top, `${where}: the title row's controls above the chart`);
    if (i > 0) assert.ok(chart.tools.top >= layout.charts[i - 1].box.bottom, `${where}: clear of the chart above`);
    assert.ok(apart(chart.png, chart.plot) && apart(chart.png, chart.legend), `${where}: PNG clear of the plot and legend`);
    assert.ok(chart.png.bottom <= chart.box.bottom && chart.png.right <= chart.box.right, `${where}: PNG inside its chart`);
  });
  await page.close();
});
