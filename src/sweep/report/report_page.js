// The sweep report's charts: reads the data element, draws one uPlot chart per
// kept series (for every design point its mean line and 95% band) and one
// legend for all of them, where clicking a point hides or shows it in every
// chart. Bands come cut to each series' possible range (the chart says so
// under its title). Axis ticks carry as many significant digits as keep them
// apart, however small the range; point labels show four significant digits
// and the full values on hover. Builds its elements with the DOM (never from
// HTML text), so that the page holds this script as it is. For a sweep with
// a baseline it also draws one chart per series of the scenarios' effects
// (each other point's mean paired difference from the baseline, its 95%
// band and, dotted, its simultaneous 95% band over the months from its first
// differing month on, with a dashed zero line), which the same legend hides
// and shows.
// A design of many points comes as a spread (data.spread): each chart then
// draws one line, the median of the points' means, and one band, the lowest
// to the highest point mean, and the legend says so instead of listing the
// points. window.hmReport tells tests what was drawn.
'use strict';

(function () {
  const data = JSON.parse(document.getElementById('report-data').textContent);
  const chartsElement = document.getElementById('charts');
  const legendElement = document.getElementById('legend');
  const effectsElement = document.getElementById('effect-charts');
  const report = { ready: false, charts: [], effectCharts: [], points: data.points.length, spread: !!data.spread };
  const SPREAD_NAME = 'median';
  window.hmReport = report;

  // Ten distinct colours, then hues a golden angle apart.
  const PALETTE = ['#4e79a7', '#f28e2b', '#e15759', '#76b7b2', '#59a14f', '#edc948', '#b07aa1', '#ff9da7',
    '#9c755f', '#79706e'];
  function colour(index, alpha) {
    if (index < PALETTE.length) {
      const hex = PALETTE[index];
      const [r, g, b] = [1, 3, 5].map((at) => parseInt(hex.slice(at, at + 2), 16));
      return alpha === undefined ? hex : `rgba(${r}, ${g}, ${b}, ${alpha})`;
    }
    const hue = Math.round((index * 137.508) % 360);
    return alpha === undefined ? `hsl(${hue}, 55%, 45%)` : `hsla(${hue}, 55%, 45%, ${alpha})`;
  }

  function element(tag, className, text) {
    const made = document.createElement(tag);
    if (className) made.className = className;
    if (text !== undefined) made.textContent = text;
    return made;
  }

  const numberFormat = new Intl.NumberFormat('en', { maximumSignificantDigits: 5 });
  // "1.2346e-18" rather than a run of zeros: a power of ten below 0.0001 and from 1e9 on.
  function exponentText(value, digits) {
    const [mantissa, power] = value.toExponential(digits - 1).split('e');
    const trimmed = mantissa.includes('.') ? mantissa.replace(/\.?0+$/, '') : mantissa;
    return `${trimmed}e${power.replace('+', '')}`;
  }
  function shown(value) {
    if (value === null || value === undefined) return '–';
    const size = Math.abs(value);
    if (size !== 0 && (size < 1e-4 || size >= 1e9)) return exponentText(value, 5);
    return numberFormat.format(value);
  }

  // Tick labels with the fewest significant digits (1 to 15) that write every
  // tick exactly (to a millionth of the step between ticks), so that ticks
  // differ however small the range; with a power of ten when the largest tick
  // is below 0.001 or from 1e7 on. A tick within a billionth of the largest of
  // 0 is the rounding error of a 0 tick.
  function tickTexts(splits) {
    const finite = splits.filter(Number.isFinite);
    const largest = finite.reduce((most, v) => Math.max(most, Math.abs(v)), 0);
    let step = Infinity;
    for (let i = 1; i < finite.length; i++) step = Math.min(step, Math.abs(finite[i] - finite[i - 1]));
    const tolerance = Number.isFinite(step) && step > 0 ? step * 1e-6 : largest * 1e-9;
    const exponent = largest !== 0 && (largest < 1e-3 || largest >= 1e7);
    const format = (value, digits) => {
      if (!Number.isFinite(value)) return '';
      if (Math.abs(value) <= largest * 1e-9) return '0';
      return exponent ? exponentText(value, digits) : String(Number(value.toPrecision(digits)));
    };
    for (let digits = 1; digits <= 15; digits++) {
      const texts = splits.map((v) => format(v, digits));
      const exact = splits.every((v, i) => !Number.isFinite(v) || Math.abs(Number(texts[i]) - v) <= tolerance);
      if (exact && new Set(texts).size === texts.length) return texts;
    }
    return splits.map((v) => String(v));
  }
  report.tickTexts = tickTexts;

  // What the band of a series is cut to, or '' when the series has no bound.
  function rangeNote(series) {
    const low = series.lowest;
    const high = series.highest;
    if (low === null && high === null) return '';
    const range = low !== null && high !== null ? `${shown(low)} to ${shown(high)}`
      : low !== null ? `at least ${shown(low)}` : `at most ${shown(high)}`;
    return `bands cut to the possible range: ${range}`;
  }

  // Month ticks fall on whole months: every 1, 2, 3, 6 or 12 months, or whole years of those.
  const MONTH_STEPS = [1, 2, 3, 6, 12, 24, 36, 60, 120, 240, 600, 1200, 2400, 6000, 12000];
  // Bands fade as points get many, so the lines stay readable.
  const drawnLines = data.spread ? 1 : data.points.length;
  const bandAlpha = data.spread ? 0.2 : Math.max(0.03, Math.min(0.1, 0.4 / drawnLines));
  const edgeAlpha = Math.max(0.1, Math.min(0.35, 1.4 / drawnLines));
  const months = Array.from({ length: data.steps }, (_, i) => i + 1);
  const visible = data.points.map(() => true);

  if (typeof window.uPlot !== 'function') {
    report.ready = true;
    return;
  }

  // The y axis as wide as its longest number needs.
  function axisSize(self, values, axisIndex, cycle) {
    const axis = self.axes[axisIndex];
    if (cycle > 1) return axis._size;
    let size = axis.ticks.size + axis.gap;
    const longest = (values || []).reduce((a, v) => (String(v).length > a.length ? String(v) : a), '');
    if (longest !== '') {
      self.ctx.font = axis.font[0];
      size += self.ctx.measureText(longest).width / (window.devicePixelRatio || 1);
    }
    return Math.ceil(size) + 4;
  }

  // The readout under the cursor: the month, then each shown point's mean and band, highest mean first.
  // entries: one per drawn point, { p, mean, low, high }, each a value per month.
  function tooltipPlugin(entries) {
    let tip;
    return {
      hooks: {
        init(u) {
          tip = element('div', 'tip');
          tip.hidden = true;
          u.over.appendChild(tip);
          u.over.addEventListener('mouseleave', () => {
            tip.hidden = true;
          });
        },
        setCursor(u) {
          const index = u.cursor.idx;
          if (index === null || index === undefined || u.cursor.left < 0) {
            tip.hidden = true;
            return;
          }
          const rows = [];
          for (const { p, name, mean, low, high } of entries) {
            if (visible[p] && mean[index] !== null) {
              rows.push({ p, name, mean: mean[index], low: low[index], high: high[index] });
            }
          }
          rows.sort((a, b) => b.mean - a.mean);
          tip.replaceChildren(element('div', 'tip-month', `month ${months[index]}`));
          const most = 12;
          for (const row of rows.slice(0, most)) {
            const line = element('div', 'tip-row');
            const swatch = element('span', 'swatch');
            swatch.style.background = colour(row.p);
            line.append(swatch, element('span', 'tip-point', row.name || String(row.p + 1)),
              element('span', 'tip-value', shown(row.mean)));
            if (row.low !== null) line.append(element('span', 'tip-band', `${shown(row.low)} to ${shown(row.high)}`));
            tip.appendChild(line);
          }
          if (rows.length > most) tip.appendChild(element('div', 'tip-more', `and ${rows.length - most} more`));
          tip.hidden = rows.length === 0;
          const width = u.over.clientWidth;
          const left = u.cursor.left + 14;
          // Right of the cursor, or left of it where the readout would leave the chart.
          const fits = left + tip.offsetWidth <= width;
          tip.style.left = `${fits ? left : Math.max(0, u.cursor.left - tip.offsetWidth - 14)}px`;
          tip.style.top = '6px';
        },
      },
    };
  }

  function chartSize(box) {
    const width = Math.max(260, Math.floor(box.clientWidth));
    return { width, height: width < 520 ? 230 : 280 };
  }

  // An effect chart's y range: always holding 0, so the zero line shows; a
  // scenario that changed nothing (every difference 0) gets -1 to 1 rather
  // than uPlot's 0 to 100 for a flat line.
  function effectRange(self, min, max) {
    const low = Math.min(min, 0);
    const high = Math.max(max, 0);
    if (!(high > low)) return [-1, 1];
    return window.uPlot.rangeNum(low, high, 0.1, true);
  }
  report.effectRange = effectRange;

  // One chart: for each entry ({ p, mean, low, high }, and optionally
  // jointLow and jointHigh) its line and band in point p's colour, its joint
  // band's edges dotted, and with `zero` a dashed line at 0 after them.
  function drawChart(container, label, note, entries, zero) {
    const figure = element('figure', 'chart');
    figure.appendChild(element('figcaption', null, label));
    if (note) figure.appendChild(element('p', 'range-note', note));
    const box = element('div', 'plot');
    figure.appendChild(box);
    container.appendChild(figure);

    const columns = [months];
    const uSeries = [{ label: 'month' }];
    const bands = [];
    const first = {};  // point -> its mean's series index
    let per = 3;  // series per entry
    for (const { p, mean, low, high, jointLow, jointHigh } of entries) {
      columns.push(mean, high, low);
      first[p] = uSeries.length;
      uSeries.push(
        { label: `${p + 1} mean`, stroke: colour(p), width: 2, points: { show: false } },
        { label: `${p + 1} ci_high`, stroke: colour(p, edgeAlpha), width: 0.5, points: { show: false } },
        { label: `${p + 1} ci_low`, stroke: colour(p, edgeAlpha), width: 0.5, points: { show: false } },
      );
      bands.push({ series: [first[p] + 1, first[p] + 2], fill: colour(p, bandAlpha) });
      if (jointLow && jointHigh) {
        per = 5;
        columns.push(jointHigh, jointLow);
        uSeries.push(
          { label: `${p + 1} joint_high`, stroke: colour(p), width: 1, dash: [2, 3], points: { show: false } },
          { label: `${p + 1} joint_low`, stroke: colour(p), width: 1, dash: [2, 3], points: { show: false } },
        );
      }
    }
    if (zero) {
      columns.push(months.map(() => 0));
      uSeries.push({ label: 'zero', stroke: '#1f2933', width: 1, dash: [6, 4], points: { show: false } });
    }
    const options = {
      ...chartSize(box),
      series: uSeries,
      bands,
      legend: { show: false },
      cursor: { drag: { x: true, y: false }, points: { show: false } },
      focus: { alpha: 0.2 },
      scales: { x: { time: false }, ...(zero ? { y: { range: effectRange } } : {}) },
      axes: [
        {
          label: 'month',
          labelSize: 20,
          size: 40,
          incrs: MONTH_STEPS,
          values: (self, splits) => splits.map((v) => String(v)),
          grid: { stroke: '#eceff3' },
        },
        {
          label: zero ? 'difference' : label,
          labelSize: 22,
          size: axisSize,
          values: (self, splits) => tickTexts(splits),
          grid: { stroke: '#eceff3' },
        },
      ],
      plugins: [tooltipPlugin(entries)],
    };
    const chart = new window.uPlot(options, columns, box);
    return { label, chart, box, first, per };
  }

  // A spread is drawn as one entry, in the first colour, named in the readout.
  const spreadEntries = (series) => [{ p: 0, name: SPREAD_NAME, mean: series.median, low: series.low,
    high: series.high }];
  for (const series of data.series) {
    const entries = data.spread ? spreadEntries(series) : data.points.map((point, p) => (
      { p, mean: series.mean[p], low: series.low[p], high: series.high[p] }));
    const note = data.spread ? 'line: the median of the points\' means; band: the lowest to the highest'
      : rangeNote(series);
    report.charts.push(drawChart(chartsElement, series.label, note, entries, false));
  }
  if (data.effects && effectsElement) {
    const effects = data.effects;
    for (const series of effects.series) {
      const entries = data.spread ? spreadEntries(series) : effects.scenarios.map((p, k) => ({
        p, mean: series.mean[k], low: series.low[k], high: series.high[k],
        jointLow: series.jointLow ? series.jointLow[k] : null,
        jointHigh: series.jointHigh ? series.jointHigh[k] : null,
      }));
      report.effectCharts.push(drawChart(effectsElement, series.label, '', entries, true));
    }
  }
  const allCharts = report.charts.concat(report.effectCharts);

  // Charts follow their boxes' widths (the window, the scroll bar appearing, ...).
  const observer = new ResizeObserver(() => {
    for (const { chart, box } of allCharts) {
      const size = chartSize(box);
      if (size.width !== chart.width || size.height !== chart.height) chart.setSize(size);
    }
  });
  for (const { box } of allCharts) observer.observe(box);

  // Pointing at a legend entry brings its point forward in every chart.
  function focusPoint(p) {
    for (const { chart, first } of allCharts) {
      if (p === null || first[p] !== undefined) chart.setSeries(p === null ? null : first[p], { focus: p !== null });
    }
  }

  function setPointVisible(p, show) {
    visible[p] = show;
    for (const { chart, first, per } of allCharts) {
      if (first[p] === undefined) continue;  // the baseline has no effect line
      for (let k = 0; k < per; k++) chart.setSeries(first[p] + k, { show });
    }
    const chip = legendElement.querySelector(`[data-point="${p}"]`);
    if (chip) chip.setAttribute('aria-pressed', String(show));
  }
  report.setPointVisible = setPointVisible;

  // The legend: one entry per design point, shared by every chart; for a
  // spread, what the line and the band are instead.
  const head = element('div', 'legend-head');
  const heading = data.points.length === 1 ? 'Design point' : `Design points (${data.points.length})`;
  head.appendChild(element('h2', null, heading));
  if (data.spread) {
    legendElement.appendChild(head);
    legendElement.appendChild(element('p', 'legend-note', `Too many points to draw one by one: each chart shows `
      + 'the median of the points\' means month by month (line) and the range from the lowest to the highest point '
      + 'mean (band). Each point\'s mean and 95% interval are in summary.csv; the table below the charts names the '
      + 'points at the ends of each range at the last month.'));
    report.ready = true;
    return;
  }
  if (data.points.length > 1) {
    const all = element('button', 'legend-all', 'show all');
    all.type = 'button';
    all.addEventListener('click', () => data.points.forEach((_, p) => setPointVisible(p, true)));
    const none = element('button', 'legend-all', 'hide all');
    none.type = 'button';
    none.addEventListener('click', () => data.points.forEach((_, p) => setPointVisible(p, false)));
    head.append(all, none);
    head.appendChild(element('span', 'legend-hint', 'click a point to hide or show it, double-click to show it alone'));
  }
  legendElement.appendChild(head);
  const bounded = data.series.filter((series) => rangeNote(series) !== '').map((series) => series.label);
  legendElement.appendChild(element('p', 'legend-note', 'Lines: the mean over the runs. Bands: the 95% confidence '
    + 'interval of the mean (Student\'s t)' + (bounded.length === 0 ? '.'
    : `, cut to the range the series can take for ${bounded.join(', ')} (never inside the values the runs gave); `
      + 'summary.csv has the interval uncut.')));
  const list = element('div', 'legend-list');
  data.points.forEach((point, p) => {
    const chip = element('button', 'point');
    chip.type = 'button';
    chip.dataset.point = String(p);
    chip.setAttribute('aria-pressed', 'true');
    const swatch = element('span', 'swatch');
    swatch.style.background = colour(p);
    chip.title = `point ${p + 1}: ${point.label}`;
    chip.append(swatch, element('span', 'point-number', String(p + 1)), element('span', 'point-label', point.short));
    if (data.effects && data.effects.baseline === p) chip.appendChild(element('span', 'point-baseline', 'baseline'));
    chip.append(element('span', 'point-runs', point.runs === 1 ? '1 run' : `${point.runs} runs`));
    chip.addEventListener('click', () => setPointVisible(p, !visible[p]));
    chip.addEventListener('dblclick', () => data.points.forEach((_, q) => setPointVisible(q, q === p)));
    chip.addEventListener('mouseenter', () => {
      if (visible[p]) focusPoint(p);
    });
    chip.addEventListener('mouseleave', () => focusPoint(null));
    list.appendChild(chip);
  });
  legendElement.appendChild(list);

  report.ready = true;
})();
