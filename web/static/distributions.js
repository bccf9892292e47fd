// The distribution views below the charts: one agent field of the run shown
// (household money first) as a histogram, its Lorenz curve against the line
// of equality, and its Gini coefficient and percentiles beside them, with
// monitors for the month, unemployment and the Gini. Every number comes from
// the server's /api/distribution, computed from the agents with the measures'
// own functions; the page only draws it. Fetched while the section is in the
// window, when the month shown has changed, at most every REFRESH_MS.
'use strict';

(function () {
  const REFRESH_MS = 400;
  const INK = '#1d232b';
  const MUTED = '#8893a0';
  const BAR = '#3b6fb6';

  function number(v) {
    if (v === null || v === undefined || !Number.isFinite(v)) return '–';
    const a = Math.abs(v);
    if (a !== 0 && (a < 1e-3 || a >= 1e6)) return v.toExponential(3).replace('e+', 'e');
    return Number.isInteger(v) ? String(v) : String(Number(v.toPrecision(4)));
  }

  // A canvas sized to its box at the screen's pixel ratio; returns its 2D context and size in CSS pixels.
  function prepare(canvas) {
    const ratio = window.devicePixelRatio || 1;
    const width = canvas.clientWidth || 300;
    const height = canvas.clientHeight || 200;
    canvas.width = Math.round(width * ratio);
    canvas.height = Math.round(height * ratio);
    const ctx = canvas.getContext('2d');
    ctx.setTransform(ratio, 0, 0, ratio, 0, 0);
    ctx.clearRect(0, 0, width, height);
    ctx.font = '11px system-ui, sans-serif';
    return { ctx, width, height };
  }

  function drawHistogram(canvas, d) {
    const { ctx, width, height } = prepare(canvas);
    const pad = { left: 40, right: 8, top: 8, bottom: 30 };
    const w = width - pad.left - pad.right;
    const h = height - pad.top - pad.bottom;
    const most = Math.max(1, ...d.counts);
    const bar = w / Math.max(1, d.counts.length);
    ctx.fillStyle = BAR;
    d.counts.forEach((count, i) => {
      const barHeight = (count / most) * h;
      ctx.fillRect(pad.left + i * bar + 0.5, pad.top + h - barHeight, Math.max(1, bar - 1), barHeight);
    });
    ctx.strokeStyle = MUTED;
    ctx.strokeRect(pad.left, pad.top, w, h);
    ctx.fillStyle = INK;
    ctx.textAlign = 'right';
    ctx.fillText(String(most), pad.left - 4, pad.top + 8);
    ctx.fillText('0', pad.left - 4, pad.top + h);
    ctx.textAlign = 'left';
    if (d.edges.length > 0) {
      ctx.fillText(number(d.edges[0]), pad.left, pad.top + h + 13);
      ctx.textAlign = 'right';
      ctx.fillText(number(d.edges[d.edges.length - 1]), pad.left + w, pad.top + h + 13);
    }
    ctx.textAlign = 'center';
    ctx.fillText(d.log ? `${d.field} (bins by powers of ten)` : d.field, pad.left + w / 2, pad.top + h + 26);
  }

  function drawLorenz(canvas, d) {
    const { ctx, width, height } = prepare(canvas);
    const side = Math.min(width - 48, height - 36);
    const left = 40;
    const top = 8;
    ctx.strokeStyle = MUTED;
    ctx.strokeRect(left, top, side, side);
    ctx.setLineDash([4, 3]);
    ctx.beginPath();
    ctx.moveTo(left, top + side);
    ctx.lineTo(left + side, top);
    ctx.stroke();
    ctx.setLineDash([]);
    ctx.strokeStyle = '#b3261e';
    ctx.lineWidth = 2;
    ctx.beginPath();
    d.lorenz.forEach(([x, y], i) => {
      const px = left + x * side;
      const py = top + side - y * side;
      if (i === 0) ctx.moveTo(px, py);
      else ctx.lineTo(px, py);
    });
    ctx.stroke();
    ctx.fillStyle = INK;
    ctx.textAlign = 'right';
    ctx.fillText('100%', left - 4, top + 8);
    ctx.fillText('0', left - 4, top + side);
    ctx.textAlign = 'center';
    ctx.fillText('share of agents, poorest first', left + side / 2, top + side + 14);
  }

  // One disc per firm in id order on a grid, its area proportional to the
  // firm's workers, coloured by its price against the mean (red above, blue
  // below, the stronger the further, at twice or half the mean in full).
  function drawFirms(canvas, d) {
    const { ctx, width, height } = prepare(canvas);
    const firms = d.firms || [];
    if (firms.length === 0) return;
    const columns = Math.ceil(Math.sqrt((firms.length * width) / height));
    const rows = Math.ceil(firms.length / columns);
    const cell = Math.min(width / columns, height / rows);
    const most = Math.max(1, ...firms.map(([workers]) => workers));
    firms.forEach(([workers, price], i) => {
      const x = (i % columns + 0.5) * cell;
      const y = (Math.floor(i / columns) + 0.5) * cell;
      const radius = Math.max(1, 0.48 * cell * Math.sqrt(workers / most));
      const t = Math.max(-1, Math.min(1, Math.log2(price / d.mean_price)));
      const strength = Math.round(200 * Math.abs(t));
      ctx.fillStyle = t >= 0 ? `rgb(${230}, ${200 - strength * 0.8}, ${200 - strength * 0.8})` : `rgb(${200 - strength * 0.8}, ${200 - strength * 0.6}, 235)`;
      ctx.beginPath();
      ctx.arc(x, y, radius, 0, 2 * Math.PI);
      ctx.fill();
      if (workers === 0) {
        ctx.strokeStyle = MUTED;
        ctx.stroke();
      }
    });
  }

  class Distributions {
    // url(path): the address of an API path for the run shown; latest(label):
    // the newest value of a series or a measure (null when the run has none).
    constructor(url, latest) {
      this.url = url;
      this.latest = latest;
      this.section = document.getElementById('distributions');
      this.select = document.getElementById('distribution-field');
      this.visible = false;
      this.fetchedMonth = -1;
      this.fetchedRun = null;
      this.busy = false;
      this.last = 0;
      this.data = null;
      this.select.addEventListener('change', () => {
        this.fetchedMonth = -1;
        this.update(this.month, this.run);
      });
      new IntersectionObserver(([entry]) => {
        this.visible = entry.isIntersecting;
        if (this.visible) this.update(this.month, this.run);
      }).observe(this.section);
    }

    // The month and run shown changed (or were drawn again).
    async update(month, run) {
      this.month = month;
      this.run = run;
      document.getElementById('monitor-month').textContent = String(month ?? 0);
      const employment = this.latest('Employment Rate');
      document.getElementById('monitor-unemployment').textContent =
        employment === null || employment === undefined ? '–' : `${(100 * (1 - employment)).toFixed(1)}%`;
      const inflation = this.latest('inflation');
      document.getElementById('monitor-inflation').textContent =
        inflation === null || inflation === undefined ? '–' : `${(100 * inflation).toFixed(2)}%`;
      if (!this.visible || this.busy || (month === this.fetchedMonth && run === this.fetchedRun)) return;
      const now = performance.now();
      if (now - this.last < REFRESH_MS) {
        clearTimeout(this.timer);
        this.timer = setTimeout(() => this.update(this.month, this.run), REFRESH_MS);
        return;
      }
      this.busy = true;
      this.last = now;
      try {
        const address = this.url("/api/distribution");
        const response = await fetch(`${address}${address.includes("?") ? "&" : "?"}field=${encodeURIComponent(this.select.value)}`);
        if (response.ok) {
          this.data = await response.json();
          this.fetchedMonth = this.data.month;
          this.fetchedRun = run;
          this.show(this.data);
        }
      } catch {
        // The server is away; the stream says so.
      } finally {
        this.busy = false;
      }
      if (this.month !== this.fetchedMonth) this.update(this.month, this.run);
    }

    show(d) {
      drawHistogram(document.getElementById('histogram'), d);
      drawLorenz(document.getElementById('lorenz'), d);
      drawFirms(document.getElementById('firm-view'), d);
      document.getElementById('monitor-gini').textContent = number(d.gini);
      document.getElementById('distribution-gini').textContent = number(d.gini);
      const stats = document.getElementById('distribution-stats');
      stats.textContent =
        `Month ${d.month}, ${d.count} agents: mean ${number(d.mean)}, median ${number(d.p50)}, ` +
        `10th percentile ${number(d.p10)}, 90th ${number(d.p90)}; the top tenth holds ${(100 * d.top10_share).toFixed(1)}%.`;
    }
  }

  window.HMDistributions = Distributions;
})();
