// One uPlot line chart per chart place of the page. A chart draws columns of
// a shared store (month numbers and one array per series label); it never
// copies them, so appending a month costs one push per series.
'use strict';

(function () {
  const CURSOR_SYNC_KEY = 'hm-months';

  // Short, exact-enough text for the hover read-out: at most 7 significant digits.
  function formatValue(value) {
    if (value === null || value === undefined || Number.isNaN(value)) return '–';
    if (value === 0) return '0';
    const magnitude = Math.abs(value);
    if (magnitude >= 1e7 || magnitude < 1e-4) return value.toExponential(4);
    return Number(value.toPrecision(7)).toString();
  }

  function lastOf(values) {
    return values && values.length > 0 ? values[values.length - 1] : null;
  }

  function chartSize(container, narrow) {
    const width = Math.max(240, Math.floor(container.clientWidth - 12));
    const height = narrow ? 190 : 230;
    return { width, height };
  }

  class HMChart {
    // spec: { series: [{label, color, column}], y_label }, title: text for PNGs.
    constructor(container, spec, title) {
      this.container = container;
      this.spec = spec;
      this.title = title;
      this.drawnPoints = 0;
      this.empty = document.createElement('div');
      this.empty.className = 'empty';
      this.empty.textContent = 'No months yet: press Step or Start.';
      container.appendChild(this.empty);

      const narrow = window.matchMedia('(max-width: 720px)').matches;
      const options = {
        ...chartSize(container, narrow),
        pxAlign: 0,
        scales: { x: { time: false } },
        cursor: { sync: { key: CURSOR_SYNC_KEY }, drag: { x: false, y: false } },
        legend: { live: true },
        axes: [
          { label: 'Month', labelSize: 20, stroke: '#4a5561', grid: { stroke: '#eceff3' } },
          {
            label: spec.y_label || '',
            labelSize: 20,
            size: 72,
            stroke: '#4a5561',
            grid: { stroke: '#eceff3' },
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
          ...spec.series.map((s) => ({
            label: s.label,
            stroke: s.color,
            // Hairlines: much cheaper to rasterise than wider strokes once a run is long.
            width: 1,
            points: { show: false },
            value: (u, v, si, idx) => formatValue(idx === null ? lastOf(u.data[si]) : v),
          })),
        ],
      };
      this.plot = new uPlot(options, [[], ...spec.series.map(() => [])], container);
      this.data = null;
      this.visible = true;
      this.drawnAt = 0;
    }

    // Points the chart at the store's arrays (after a new run replaced them).
    attach(store) {
      this.data = [store.months, ...this.spec.series.map((s) => store.columns[s.column])];
      this.drawnPoints = -1;
    }

    // Redraws when the store has grown or changed since the last draw. A chart
    // outside the window is redrawn at most every `offscreenInterval` ms.
    // Returns whether it drew.
    draw(now, offscreenInterval) {
      const length = this.data[0].length;
      if (length === this.drawnPoints) return false;
      if (!this.visible && now - this.drawnAt < offscreenInterval) return false;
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

    resize() {
      const narrow = window.matchMedia('(max-width: 720px)').matches;
      this.plot.setSize(chartSize(this.container, narrow));
    }

    // The chart with its title and legend as a PNG file.
    downloadPNG(fileName) {
      this.draw(performance.now(), 0);
      const source = this.plot.ctx.canvas;
      const scale = source.width / this.plot.width || 1;
      const pad = Math.round(12 * scale);
      const titleHeight = Math.round(28 * scale);
      const legendHeight = Math.round(26 * scale);
      const out = document.createElement('canvas');
      out.width = source.width + 2 * pad;
      out.height = source.height + titleHeight + legendHeight + 2 * pad;
      const ctx = out.getContext('2d');
      ctx.fillStyle = '#ffffff';
      ctx.fillRect(0, 0, out.width, out.height);
      ctx.fillStyle = '#1d232b';
      ctx.font = `600 ${Math.round(16 * scale)}px system-ui, sans-serif`;
      ctx.textBaseline = 'middle';
      ctx.fillText(this.title, pad, pad + titleHeight / 2);
      ctx.drawImage(source, pad, pad + titleHeight);
      let x = pad;
      const y = pad + titleHeight + source.height + legendHeight / 2;
      ctx.font = `${Math.round(13 * scale)}px system-ui, sans-serif`;
      for (const s of this.spec.series) {
        ctx.strokeStyle = s.color;
        ctx.lineWidth = 3 * scale;
        ctx.beginPath();
        ctx.moveTo(x, y);
        ctx.lineTo(x + 18 * scale, y);
        ctx.stroke();
        x += 24 * scale;
        ctx.fillStyle = '#1d232b';
        ctx.fillText(s.label, x, y);
        x += ctx.measureText(s.label).width + 18 * scale;
      }
      out.toBlob((blob) => {
        const url = URL.createObjectURL(blob);
        const link = document.createElement('a');
        link.href = url;
        link.download = fileName;
        document.body.appendChild(link);
        link.click();
        link.remove();
        setTimeout(() => URL.revokeObjectURL(url), 10000);
      }, 'image/png');
    }
  }

  window.HMChart = HMChart;
})();
