// One uPlot line chart per chart place of the page. A chart draws columns of
// a shared store (month numbers and one array per series label); it never
// copies them, so appending a month costs one push per series.
// Months are whole numbers, so the month axis only ticks at whole months; an
// empty chart draws no ticks or grid; a lone month is drawn as a point; a
// light colour (the employment rate's yellow) gets a dark casing so it reads
// on white. Legend numbers are written one by one: whole numbers as they are,
// others with four significant digits, very large or very small ones with a
// power of ten. Each chart's value axis is a choice of the reader's: its fixed
// extent (a share's 0 to 1) or from zero, fitted to the values drawn, or
// logarithmic, offered while the values drawn are all positive and span at
// least two powers of ten.
'use strict';

(function () {
  const CURSOR_SYNC_KEY = 'hm-months';
  const SIGNIFICANT_DIGITS = 4;
  const INK = '#1d232b';
  const AXIS_INK = '#4a5561';
  const GRID = '#eceff3';
  const FONT_FAMILY = 'system-ui, -apple-system, "Segoe UI", Roboto, "Helvetica Neue", Arial, sans-serif';
  // Whole-month steps between month ticks.
  const MONTH_INCREMENTS = [];
  for (let power = 1; power <= 1e9; power *= 10) MONTH_INCREMENTS.push(power, 2 * power, 5 * power);

  // ---- number text ------------------------------------------------------------

  // Magnitudes outside [1e-3, 1e6) would need many zeros or digits in positional text.
  function needsExponent(magnitude) {
    return magnitude !== 0 && (magnitude < 1e-3 || magnitude >= 1e6);
  }

  // Text for a legend value: a very large or very small one as a mantissa of
  // `SIGNIFICANT_DIGITS` digits and a power of ten (1.885e-8); a whole number
  // as it is (60); any other with `SIGNIFICANT_DIGITS` significant digits
  // (0.9630, 994.8; the whole part is never rounded away: 123457).
  function formatNumber(value) {
    if (value === null || value === undefined || Number.isNaN(value)) return '–';
    if (!Number.isFinite(value)) return value > 0 ? '∞' : '−∞';
    if (value === 0) return '0';
    if (needsExponent(Math.abs(value))) {
      return value.toExponential(SIGNIFICANT_DIGITS - 1).replace('e+', 'e');
    }
    if (Number.isInteger(value)) return String(value);
    const magnitude = Math.floor(Math.log10(Math.abs(value)));
    const decimals = Math.max(0, SIGNIFICANT_DIGITS - 1 - magnitude);
    const text = value.toFixed(decimals);
    // toFixed can round up into the next power of ten (9.9996 -> "10.000").
    const rounded = Number(text);
    if (decimals > 0 && Math.floor(Math.log10(Math.abs(rounded))) > magnitude) {
      return value.toFixed(decimals - 1);
    }
    return text;
  }

  // ---- colours ----------------------------------------------------------------

  const colourCanvas = document.createElement('canvas').getContext('2d');

  // [r, g, b] of a CSS colour.
  function rgbOf(color) {
    colourCanvas.fillStyle = '#000000';
    colourCanvas.fillStyle = color;
    const hex = colourCanvas.fillStyle; // normalised to #rrggbb for opaque colours
    if (!/^#[0-9a-f]{6}$/i.test(hex)) return [0, 0, 0];
    return [1, 3, 5].map((i) => parseInt(hex.slice(i, i + 2), 16));
  }

  function relativeLuminance([r, g, b]) {
    const linear = (c) => {
      const s = c / 255;
      return s <= 0.03928 ? s / 12.92 : ((s + 0.055) / 1.055) ** 2.4;
    };
    return 0.2126 * linear(r) + 0.7152 * linear(g) + 0.0722 * linear(b);
  }

  // The colour at `alpha` opacity (a baseline's light line).
  function withAlpha(color, alpha) {
    const [r, g, b] = rgbOf(color);
    return `rgba(${r}, ${g}, ${b}, ${alpha})`;
  }

  // A darker edge for colours too light to read on white (yellow against
  // white has a contrast of about 1.1 : 1), null for the others.
  function casingFor(color) {
    const rgb = rgbOf(color);
    if (relativeLuminance(rgb) < 0.5) return null;
    const [r, g, b] = rgb.map((c) => Math.round(c * 0.42));
    return `rgb(${r}, ${g}, ${b})`;
  }

  // ---- axes -------------------------------------------------------------------

  function isEmpty(u) {
    return u.data[0].length === 0;
  }

  // Ticks at the multiples of `increment` within [min, max]; none while empty
  // (so no grid line crosses the empty chart's message).
  function splitsAt(u, axisIndex, min, max, increment) {
    if (isEmpty(u) || !(increment > 0)) return [];
    const ticks = [];
    const first = Math.ceil(min / increment - 1e-9);
    for (let i = first; i * increment <= max + increment * 1e-9; i++) {
      // + 0 turns the -0 of Math.ceil(-0.3) into 0, which reads as "0", not "-0".
      ticks.push(Number((i * increment).toPrecision(12)) + 0);
    }
    return ticks;
  }

  // The number of decimals a tick step of `increment` needs (0.25: 2, 2e-5: 5).
  function decimalsOf(increment) {
    const [mantissa, exponent] = Number(increment.toPrecision(12)).toExponential().split('e');
    const fraction = (mantissa.split('.')[1] || '').length;
    return Math.max(0, fraction - Number(exponent));
  }

  // Texts of a linear value axis's ticks. A step of 0.001 or more reads as
  // uPlot's own labels do (at most three decimals, grouped thousands); a finer
  // step (a difference from a baseline of 1e-5) has as many decimals as the
  // step, or, for ticks all below 0.001, a power of ten, so that no two ticks
  // read alike and none reads "-0".
  const groupedNumber = new Intl.NumberFormat(navigator.language).format;
  function valueTickTexts(ticks, increment) {
    if (!(increment < 1e-3)) return ticks.map((t) => (t === null ? '' : groupedNumber(t)));
    const largest = Math.max(...ticks.map((t) => Math.abs(t || 0)));
    if (largest < 1e-3) {
      const [stepMantissa, stepExponent] = Number(increment.toPrecision(12)).toExponential().split('e');
      const stepDigits = (stepMantissa.split('.')[1] || '').length;
      const digits = Math.max(0, Math.floor(Math.log10(largest)) - Number(stepExponent) + stepDigits);
      return ticks.map((t) => (t === null ? '' : t === 0 ? '0' : t.toExponential(digits).replace('e+', 'e')));
    }
    const decimals = Math.min(20, decimalsOf(increment));
    return ticks.map((t) => (t === null ? '' : t.toFixed(decimals)));
  }

  // The month axis spans the months drawn; a lone month sits in the middle of
  // [m - 1, m + 1]; an empty chart has a neutral [0, 1] (no ticks are drawn).
  function monthRange(u) {
    const months = u.data[0];
    if (months.length === 0) return [0, 1];
    const first = months[0];
    const last = months[months.length - 1];
    return first === last ? [first - 1, first + 1] : [first, last];
  }

  // The value axis's extent in each mode: 'fixed' is the chart's own extent
  // (`fixed`, a share's [0, 1]) or, for a chart without one, from zero to the
  // values; 'fit' follows the values; 'log' follows them in powers of ten.
  // `difference`: the values are differences from a baseline, and a line
  // that is 0 throughout is drawn in the middle of -1 to 1, where it reads as
  // "no difference", not along the bottom of an empty axis.
  function valueRange(mode, fixed, difference = false) {
    if (mode === 'fixed' && fixed) return () => [fixed[0], fixed[1]];
    if (mode === 'log') {
      return (u, min, max) => (min === null || max === null || !(min > 0) ? [1, 10] : uPlot.rangeLog(min, max, 10, true));
    }
    const fromZero = mode === 'fixed';
    return (u, min, max) => {
      if (min === null || max === null) return [0, 1];
      if (difference && min === 0 && max === 0) return [-1, 1];
      return fromZero ? uPlot.rangeNum(Math.min(0, min), Math.max(0, max), 0.1, true) : uPlot.rangeNum(min, max, 0.1, true);
    };
  }

  // Ticks of a logarithmic axis: powers of ten within [min, max] (every
  // second or third one when they are many), with 2 and 5 times them when
  // fewer than two powers fall within it.
  function logSplits(u, axisIndex, min, max) {
    if (isEmpty(u) || !(min > 0) || !(max > min)) return [];
    const inside = (v) => v >= min * (1 - 1e-9) && v <= max * (1 + 1e-9);
    const low = Math.floor(Math.log10(min));
    const high = Math.ceil(Math.log10(max));
    const every = Math.max(1, Math.ceil((high - low) / 6));
    let ticks = [];
    for (let d = low; d <= high; d += every) ticks.push(Number((10 ** d).toPrecision(12)));
    ticks = ticks.filter(inside);
    if (ticks.length < 2) {
      ticks = [];
      for (let d = low; d <= high; d++) {
        for (const m of [1, 2, 5]) ticks.push(Number((m * 10 ** d).toPrecision(12)));
      }
      ticks = ticks.filter(inside);
    }
    return ticks;
  }

  // Tick text of a logarithmic axis: 1e-8, 0.01, 1, 1000, 1e6.
  function logTickText(v) {
    return needsExponent(Math.abs(v)) ? v.toExponential().replace('e+', 'e') : String(v);
  }

  // Values that span at least this ratio may be drawn on a logarithmic axis.
  const LOG_OFFERED_RATIO = 100;

  // Room for the longest tick label beside the value axis.
  function valueAxisSize(k) {
    return (u, values) => {
      const longest = values ? values.reduce((n, v) => Math.max(n, String(v).length), 0) : 4;
      return Math.ceil(Math.max(4, longest) * 7.2 * k + 16 * k);
    };
  }

  // ---- the chart --------------------------------------------------------------

  function lastOf(values) {
    return values && values.length > 0 ? values[values.length - 1] : null;
  }

  class HMChart {
    // spec: { series: [{label, color, column}], y_label, y_range }, title: text for PNGs.
    constructor(container, spec, title) {
      this.container = container;
      this.spec = spec;
      this.title = title;
      this.casings = spec.series.map((s) => casingFor(s.color));
      this.drawnPoints = 0;
      this.ticks = [[], []]; // month ticks and value ticks last drawn
      this.height = 230;
      this.textScale = 1; // see setTextScale
      this.defaultAxis = spec.y_range ? 'fixed' : 'fit';
      this.axisMode = this.defaultAxis;
      this.resetScan();

      this.empty = document.createElement('div');
      this.empty.className = 'empty';
      this.empty.textContent = 'No months yet: press Step or Start.';
      container.appendChild(this.empty);
      this.axisChoice = this.buildAxisChoice();
      container.appendChild(this.axisChoice);

      this.data = null;
      this.view = 'scenario';
      this.marks = []; // [{month, label}]: interventions, drawn as labelled vertical lines
      this.plot = new uPlot(
        this.options({ k: 1, width: this.widthFor(), height: this.height, legend: true }),
        this.plotData(),
        container,
      );
      this.visible = true;
      this.drawnAt = 0;
    }

    plotData() {
      return this.data || [[], ...this.lines().map(() => [])];
    }

    // The lines drawn, for the view chosen: the run's series; with a paired
    // baseline beside each, in the same colour, dashed and light; or each
    // series' difference from its baseline.
    // Minima and maxima are told apart from the mean by their line style as
    // well as their colour (dashed, dash-dotted), for readers who cannot tell
    // the colours apart; a baseline is a wide light line under its own.
    lines() {
      const style = (label) => (/^Min /.test(label) ? [7, 3] : /^Max /.test(label) ? [10, 3, 2, 3] : undefined);
      const own = this.spec.series.map((s, i) => ({ ...s, casing: this.casings[i], dash: style(s.label) }));
      if (this.view === 'baseline') {
        return [
          ...own.map((s) => ({ ...s, label: `${s.label} (baseline)`, casing: null, alpha: 0.3, wide: true, baseline: true })),
          ...own,
        ];
      }
      if (this.view === 'difference') return own.map((s) => ({ ...s, label: `${s.label} − baseline`, difference: true }));
      return own;
    }

    // Shows `view` ('scenario', 'baseline' or 'difference') of the store's columns from now on.
    setView(view, store) {
      if (view === this.view) return;
      this.view = view;
      // A difference's fixed axis runs from 0 (see the scale's range): the menu says so.
      const fixed = this.axisChoice.querySelector('option[value="fixed"]');
      const range = this.spec.y_range;
      fixed.textContent = range && view !== 'difference' ? `${formatNumber(range[0])} – ${formatNumber(range[1])}` : 'From 0';
      this.attach(store);
      this.rebuild();
      this.plot.setData(this.data, true);
      this.drawnPoints = this.data[0].length;
    }

    // The value axis menu: the chart's fixed extent (or from zero), fitted to
    // the values, or logarithmic (enabled while the values allow it).
    buildAxisChoice() {
      const range = this.spec.y_range;
      const select = document.createElement('select');
      select.className = 'axis';
      select.title = 'Value axis';
      select.setAttribute('aria-label', 'Value axis');
      const choices = [
        ['fixed', range ? `${formatNumber(range[0])} – ${formatNumber(range[1])}` : 'From 0'],
        ['fit', 'Fit'],
        ['log', 'Log'],
      ];
      if (!range) choices.unshift(choices.splice(1, 1)[0]); // the default first
      for (const [value, text] of choices) {
        const option = document.createElement('option');
        option.value = value;
        option.textContent = text;
        select.appendChild(option);
      }
      select.value = this.axisMode;
      select.addEventListener('change', () => this.setAxis(select.value));
      this.logOption = select.querySelector('option[value="log"]');
      this.logOption.disabled = true;
      this.logOption.title = 'when the values are all above zero and span two powers of ten';
      return select;
    }

    // Draws the value axis in `mode` ('fixed', 'fit' or 'log') from now on.
    setAxis(mode) {
      this.axisChoice.value = mode;
      if (mode === this.axisMode) return;
      this.axisMode = mode;
      this.rebuild();
      this.drawnPoints = this.data ? this.data[0].length : 0;
      this.drawnAt = performance.now();
    }

    // Draws the plot afresh at its size (a new view or axis), in the place of
    // the old one among the chart's children, so the PNG button that follows
    // it on a phone stays under the legend.
    rebuild() {
      const size = { width: this.plot.width, height: this.plot.height };
      const next = this.plot.root.nextSibling;
      this.plot.destroy();
      this.plot = new uPlot(this.options({ k: this.textScale, ...size, legend: true }), this.plotData(), this.container);
      this.container.insertBefore(this.plot.root, next);
    }

    // Draws the axes' text, the interventions' labels and the strokes at `k`
    // times their size from now on (an enlarged chart on a projector: 1.6).
    setTextScale(k) {
      if (k === this.textScale) return;
      this.textScale = k;
      this.rebuild();
      this.drawnPoints = this.data ? this.data[0].length : 0;
      this.drawnAt = performance.now();
    }

    // Whether the values seen so far may be drawn on a logarithmic axis.
    logAllowed() {
      return this.lowest > 0 && this.highest / this.lowest >= LOG_OFFERED_RATIO;
    }

    widthFor() {
      return Math.max(240, Math.floor(this.container.clientWidth - 12));
    }

    // uPlot options at `k` times the screen's sizes (fonts, strokes, spacing).
    // The screen's chart (`legend`) keeps the ticks it drew last in `ticks`.
    options({ k, width, height, legend, lineWidth = 1 }) {
      const spec = this.spec;
      const strokes = []; // per series: the last line path built, for the casing
      const lines = this.lines();
      const casings = lines.map((s) => s.casing);
      const font = `${Math.round(12 * k)}px ${FONT_FAMILY}`;
      const labelFont = `600 ${Math.round(12 * k)}px ${FONT_FAMILY}`;
      const linear = uPlot.paths.linear();
      const axisCommon = {
        stroke: AXIS_INK,
        font,
        labelFont,
        labelSize: Math.round(20 * k),
        labelGap: 0,
        gap: Math.round(5 * k),
        ticks: { size: Math.round(6 * k), width: k, stroke: GRID },
        grid: { stroke: GRID, width: k },
        splits: legend
          ? (u, axisIndex, ...rest) => (this.ticks[axisIndex] = splitsAt(u, axisIndex, ...rest))
          : splitsAt,
      };
      const log = this.axisMode === 'log';
      const valueSplits = log ? logSplits : splitsAt;
      return {
        width,
        height,
        pxAlign: 0,
        // Room above the top of the value axis, so a share at 1 is not drawn on the edge.
        padding: [Math.round(10 * k), Math.round(14 * k), 0, 0],
        scales: {
          x: { time: false, range: monthRange },
          // A difference from the baseline may be negative: a share's fixed [0, 1]
          // would hide it, so the difference view's fixed axis runs from 0 to the values.
          y: { distr: log ? 3 : 1, log: 10, range: valueRange(this.axisMode, this.view === 'difference' ? null : spec.y_range, this.view === 'difference') },
        },
        cursor: legend ? { sync: { key: CURSOR_SYNC_KEY }, drag: { x: false, y: false } } : { show: false },
        legend: legend
          ? {
              show: true,
              live: true,
              markers: {
                stroke: (u, i) => (i > 0 && casings[i - 1]) || u.series[i].stroke(u, i),
                fill: (u, i) => (i > 0 && casings[i - 1] ? lines[i - 1].color : 'transparent'),
              },
            }
          : { show: false },
        axes: [
          {
            ...axisCommon,
            label: 'Month',
            space: Math.round(56 * k),
            incrs: MONTH_INCREMENTS,
            values: (u, ticks) => ticks.map((t) => String(t)),
            size: Math.round(30 * k),
          },
          {
            ...axisCommon,
            label: spec.y_label || '',
            space: Math.round(36 * k),
            size: valueAxisSize(k),
            splits: legend
              ? (u, axisIndex, ...rest) => (this.ticks[axisIndex] = valueSplits(u, axisIndex, ...rest))
              : valueSplits,
            // Every tick of a logarithmic axis is labelled (uPlot's own filter keeps only some of them).
            ...(log
              ? { filter: (u, ticks) => ticks, values: (u, ticks) => ticks.map((v) => (v === null ? '' : logTickText(v))) }
              : { values: (u, ticks, axisIndex, space, increment) => valueTickTexts(ticks, increment) }),
          },
        ],
        series: [
          // Away from the chart, the read-out shows the latest month.
          {
            label: 'Month',
            value: (u, v, si, idx) => {
              const month = idx === null ? lastOf(u.data[0]) : v;
              return month === null || month === undefined ? '–' : String(month);
            },
          },
          ...lines.map((s, i) => ({
            label: s.label,
            stroke: s.alpha ? withAlpha(s.color, s.alpha) : s.color,
            dash: s.dash,
            // Hairlines on screen: much cheaper to rasterise than wider strokes
            // once a run is long. A light colour is drawn wider, in its casing.
            width: (s.wide ? 3 : casings[i] ? 2 : 1) * lineWidth * k,
            paths: (u, si, i0, i1) => {
              const built = linear(u, si, i0, i1);
              strokes[si] = built && built.stroke;
              return built;
            },
            // Points only while they are few: a lone month has no line to draw.
            points: {
              show: (u, si, i0, i1) => i1 !== null && i0 !== null && (i1 - i0 + 1) * 14 * k <= u.bbox.width / uPlot.pxRatio,
              size: Math.round(7 * k),
              width: k,
              stroke: casings[i] || s.color,
              fill: s.color,
            },
            value: (u, v, si, idx) => formatNumber(idx === null ? lastOf(u.data[si]) : v),
          })),
        ],
        hooks: {
          draw: [
            // Each intervention as a dashed vertical line where its month
            // begins (between the month before and its own), labelled at the top.
            (u) => {
              if (this.marks.length === 0) return;
              const ctx = u.ctx;
              const px = uPlot.pxRatio;
              const { left, top, width: w, height: h } = u.bbox;
              ctx.save();
              ctx.beginPath();
              ctx.rect(left, top, w, h);
              ctx.clip();
              ctx.strokeStyle = '#8a4b08';
              ctx.fillStyle = '#8a4b08';
              ctx.lineWidth = k * px;
              ctx.setLineDash([4 * k * px, 3 * k * px]);
              ctx.font = `${Math.round(10 * k * px)}px ${FONT_FAMILY}`;
              ctx.textBaseline = 'top';
              ctx.textAlign = 'left';
              let lastRight = -Infinity;
              let row = 0;
              for (const mark of this.marks) {
                const x = u.valToPos(mark.month - 0.5, 'x', true);
                if (!Number.isFinite(x) || x < left || x > left + w) continue;
                ctx.beginPath();
                ctx.moveTo(x, top);
                ctx.lineTo(x, top + h);
                ctx.stroke();
                // Labels that would overlap the previous one go a line lower.
                row = x < lastRight ? row + 1 : 0;
                const label = mark.label;
                const width = ctx.measureText(label).width;
                const y = top + 2 * k * px + row * 12 * k * px;
                // Right of the line, or left of it where the plot ends first,
                // on a light ground so neither a line nor this mark's own
                // (where the label is wider than the room beside it) runs through it.
                const at = x + 3 * k * px + width <= left + w ? x + 3 * k * px : Math.max(left, x - 3 * k * px - width);
                ctx.fillStyle = 'rgba(255, 255, 255, 0.85)';
                ctx.fillRect(at - k * px, y - k * px, width + 2 * k * px, 12 * k * px);
                ctx.fillStyle = '#8a4b08';
                ctx.fillText(label, at, y);
                lastRight = x + width + 6 * k * px;
              }
              ctx.restore();
            },
            // The casing: the line stroked wide in the darker colour, then again
            // in its own colour on top.
            (u) => {
              if (isEmpty(u)) return;
              const ctx = u.ctx;
              const { left, top, width: w, height: h } = u.bbox;
              u.series.forEach((series, si) => {
                const casing = si > 0 && casings[si - 1];
                const path = strokes[si];
                if (!casing || !series.show || !path) return;
                const px = uPlot.pxRatio;
                const margin = 6 * k * px;
                ctx.save();
                ctx.beginPath();
                ctx.rect(left - margin, top - margin, w + 2 * margin, h + 2 * margin);
                ctx.clip();
                ctx.lineJoin = 'round';
                ctx.lineCap = 'round';
                ctx.strokeStyle = casing;
                ctx.lineWidth = (series.width + 2 * k) * px;
                ctx.stroke(path);
                ctx.strokeStyle = lines[si - 1].color;
                ctx.lineWidth = series.width * px;
                ctx.stroke(path);
                ctx.restore();
              });
            },
          ],
        },
      };
    }

    // The interventions to mark; redrawn only when they change.
    setMarks(marks) {
      const key = marks.map((m) => `${m.month}|${m.label}`).join('\n');
      if (key === this.marksKey) return;
      this.marksKey = key;
      this.marks = marks;
      this.plot.redraw(false, false);
    }

    // Forgets the values seen (a new run).
    resetScan() {
      this.scanned = 0;
      this.lowest = Infinity;
      this.highest = -Infinity;
    }

    // Looks at the months not seen yet, for the extent of the values drawn:
    // a logarithmic axis is offered while they are all positive and span
    // decades, and given up (for the chart's usual axis) once one is not positive.
    scan() {
      const length = this.data[0].length;
      for (let c = 1; c < this.data.length; c++) {
        const column = this.data[c];
        for (let i = this.scanned; i < length; i++) {
          const v = column[i];
          if (v === null || !Number.isFinite(v)) continue;
          if (v < this.lowest) this.lowest = v;
          if (v > this.highest) this.highest = v;
        }
      }
      this.scanned = length;
      const allowed = this.logAllowed();
      this.logOption.disabled = !allowed && this.axisMode !== 'log';
      if (this.axisMode === 'log' && this.lowest <= 0) {
        this.logOption.disabled = true;
        this.setAxis(this.defaultAxis);
      }
    }

    // Points the chart at the store's arrays (after a new run replaced them).
    attach(store) {
      const column = (s) => {
        if (s.source === 'measures') return s.baseline || s.difference ? [] : (store.measures || [])[s.column] || [];
        return (s.baseline ? store.baseline : s.difference ? store.difference : store.columns)[s.column] || [];
      };
      this.data = [store.months, ...this.lines().map(column)];
      this.drawnPoints = -1;
      this.resetScan();
    }

    // Redraws when the store has grown or changed since the last draw. A chart
    // outside the window is redrawn at most every `offscreenInterval` ms, one
    // holding more months than it has pixels across at most every
    // `denseInterval` ms (a few more months then hardly change its picture).
    // Returns whether it drew.
    draw(now, offscreenInterval, denseInterval = 0) {
      const length = this.data[0].length;
      if (length === this.drawnPoints) return false;
      if (!this.visible && now - this.drawnAt < offscreenInterval) return false;
      const dense = this.drawnPoints > this.plot.bbox.width / uPlot.pxRatio;
      if (dense && length > this.drawnPoints && now - this.drawnAt < denseInterval) return false;
      if (length < this.scanned) this.resetScan();
      this.scan();
      this.plot.setData(this.data, true);
      this.drawnPoints = length;
      this.drawnAt = now;
      this.empty.hidden = length > 0;
      return true;
    }

    // True when the store holds months this chart has not drawn yet.
    behind() {
      return this.data !== null && this.data[0].length !== this.drawnPoints;
    }

    // Follows the width of its place; `height` in CSS pixels (the page's layout chooses it).
    resize(height) {
      if (height) this.height = height;
      this.container.style.setProperty('--plot-height', `${this.height}px`);
      const size = { width: this.widthFor(), height: this.height };
      if (size.width !== this.plot.width || size.height !== this.plot.height) this.plot.setSize(size);
    }

    // The chart as a PNG for a paper: drawn afresh at `scale` times a
    // 900 x 420 chart, whatever the window, under its title, with the series
    // named beneath it and `caption` (which run this is) at the bottom.
    async downloadPNG(fileName, caption, scale = 2) {
      this.draw(performance.now(), 0);
      const k = scale / uPlot.pxRatio;
      const holder = document.createElement('div');
      holder.style.cssText = 'position: fixed; left: -20000px; top: 0;';
      document.body.appendChild(holder);
      let plot = null;
      try {
        const drawn = new Promise((resolve) => {
          const options = this.options({ k, width: Math.round(900 * k), height: Math.round(420 * k), legend: false, lineWidth: 1.5 });
          options.hooks.draw.push(resolve);
          plot = new uPlot(options, this.data, holder);
        });
        await drawn;
        const out = this.composePNG(plot.ctx.canvas, caption, scale);
        const blob = await new Promise((resolve) => out.toBlob(resolve, 'image/png'));
        const url = URL.createObjectURL(blob);
        const link = document.createElement('a');
        link.href = url;
        link.download = fileName;
        document.body.appendChild(link);
        link.click();
        link.remove();
        setTimeout(() => URL.revokeObjectURL(url), 10000);
      } finally {
        if (plot) plot.destroy();
        holder.remove();
      }
    }

    composePNG(source, caption, scale) {
      const s = (v) => Math.round(v * scale);
      const pad = s(16);
      const titleHeight = s(30);
      const legendHeight = s(26);
      const captionHeight = s(22);
      const out = document.createElement('canvas');
      out.width = source.width + 2 * pad;
      out.height = source.height + titleHeight + legendHeight + captionHeight + 2 * pad;
      const ctx = out.getContext('2d');
      ctx.fillStyle = '#ffffff';
      ctx.fillRect(0, 0, out.width, out.height);
      ctx.textBaseline = 'middle';

      ctx.fillStyle = INK;
      ctx.font = `600 ${s(17)}px ${FONT_FAMILY}`;
      ctx.fillText(this.title, pad, pad + titleHeight / 2);
      ctx.drawImage(source, pad, pad + titleHeight);

      let x = pad + s(4);
      const legendY = pad + titleHeight + source.height + legendHeight / 2;
      ctx.font = `${s(13)}px ${FONT_FAMILY}`;
      ctx.lineCap = 'round';
      this.spec.series.forEach((series, i) => {
        const casing = this.casings[i];
        if (casing) {
          ctx.strokeStyle = casing;
          ctx.lineWidth = s(6);
          ctx.beginPath();
          ctx.moveTo(x, legendY);
          ctx.lineTo(x + s(20), legendY);
          ctx.stroke();
        }
        ctx.strokeStyle = series.color;
        ctx.lineWidth = s(3);
        ctx.beginPath();
        ctx.moveTo(x, legendY);
        ctx.lineTo(x + s(20), legendY);
        ctx.stroke();
        x += s(28);
        ctx.fillStyle = INK;
        ctx.fillText(series.label, x, legendY);
        x += ctx.measureText(series.label).width + s(22);
      });

      ctx.fillStyle = '#5d6875';
      ctx.font = `${s(12)}px ${FONT_FAMILY}`;
      ctx.fillText(caption, pad, pad + titleHeight + source.height + legendHeight + captionHeight / 2);
      return out;
    }
  }

  window.HMChart = HMChart;
  window.HMChart.formatNumber = formatNumber;
  window.HMChart.valueTickTexts = valueTickTexts;
  window.HMChart.needsExponent = needsExponent;
  window.HMChart.logSplits = logSplits;
})();
