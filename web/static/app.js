// The dashboard page: builds the element list and the controls from
// /api/page, follows the live run through /api/events (messages described in
// src/dashboard/PROTOCOL.md) and sends the run controls as JSON POSTs.
// Months arrive in batches; charts are redrawn at most once per animation
// frame, and less often when a redraw gets expensive.
'use strict';

(function () {
  const $ = (id) => document.getElementById(id);

  const store = { months: [], columns: [] };
  const charts = [];
  let page = null;
  let lastState = null;
  let currentRun = 0;
  let runHouseholds = null;
  let drawScheduled = false;
  let nextDrawAt = 0;
  let renderedMonth = 0;
  let events = null;
  const rateSamples = []; // [time, month] of recent draws

  // ---- requests -------------------------------------------------------------

  function showMessage(text, isError) {
    const el = $('message');
    el.textContent = text || '';
    el.classList.toggle('error', Boolean(isError));
  }

  async function post(path, body) {
    try {
      const response = await fetch(path, {
        method: 'POST',
        headers: { 'Content-Type': 'application/json' },
        body: JSON.stringify(body || {}),
      });
      const answer = await response.json().catch(() => ({}));
      if (!response.ok) {
        showMessage(answer.error || `${path}: ${response.status} ${response.statusText}`, true);
        return null;
      }
      showMessage('');
      applyState(answer);
      return answer;
    } catch (error) {
      showMessage(`The server did not answer (${error.message}).`, true);
      return null;
    }
  }

  // ---- page building --------------------------------------------------------

  function buildParameters() {
    const holder = $('parameters');
    for (const p of page.parameters) {
      const box = document.createElement('div');
      box.className = 'parameter';
      const id = `param-${p.name}`;
      box.innerHTML = `
        <label for="${id}"></label>
        <input type="range" id="${id}" name="${p.name}">
        <input type="number" id="${id}-value" aria-label="">
        <small class="description" id="${id}-note"></small>`;
      box.querySelector('label').textContent = p.label;
      const range = box.querySelector('input[type="range"]');
      const number = box.querySelector('input[type="number"]');
      for (const input of [range, number]) {
        input.min = p.min;
        input.max = p.max;
        input.step = p.step;
        input.value = p.value;
      }
      number.setAttribute('aria-label', `${p.label} value`);
      range.title = p.description;
      range.addEventListener('input', () => {
        number.value = range.value;
        updateParameterNotes();
      });
      number.addEventListener('input', () => {
        const v = Number(number.value);
        if (Number.isInteger(v) && v >= p.min && v <= p.max) range.value = String(v);
        updateParameterNotes();
      });
      number.addEventListener('change', () => {
        number.value = range.value;
        updateParameterNotes();
      });
      holder.appendChild(box);
    }
    updateParameterNotes();
  }

  function parameterValues() {
    const values = {};
    for (const p of page.parameters) values[p.name] = Number($(`param-${p.name}`).value);
    return values;
  }

  function updateParameterNotes() {
    if (!page) return;
    for (const p of page.parameters) {
      const note = $(`param-${p.name}-note`);
      const value = Number($(`param-${p.name}`).value);
      const pending = p.name === 'init_households' && runHouseholds !== null && value !== runHouseholds;
      note.textContent = pending
        ? `${p.description}: ${value} takes effect at the next Reset (this run has ${runHouseholds}).`
        : `${p.description} (${p.min} to ${p.max}); takes effect at the next Reset.`;
      note.classList.toggle('pending', pending);
    }
  }

  function slug(text) {
    return text.toLowerCase().replace(/[^a-z0-9]+/g, '-').replace(/^-|-$/g, '') || 'chart';
  }

  function buildElements() {
    const holder = $('elements');
    page.elements.forEach((element, place) => {
      const box = document.createElement('div');
      box.className = `hm-element hm-${element.kind}`;
      box.dataset.kind = element.kind;
      box.dataset.place = String(place + 1);
      holder.appendChild(box);
      element.box = box;
      if (element.kind !== 'chart') {
        box.dataset.text = '';
        return;
      }
      box.dataset.labels = element.series.map((s) => s.label).join('|');
      box.dataset.colors = element.series.map((s) => s.color).join('|');
      const chart = new window.HMChart(box, element, 'Chart');
      chart.place = place;
      const button = document.createElement('button');
      button.type = 'button';
      button.className = 'png';
      button.textContent = 'PNG';
      button.title = 'Download this chart as a PNG image';
      button.addEventListener('click', () =>
        chart.downloadPNG(`${slug(chart.title)}-month-${Math.max(0, renderedMonth)}.png`),
      );
      box.appendChild(button);
      charts.push(chart);
    });
  }

  // Titles of the charts follow the text placed before them (for PNG names).
  function applyTexts(html) {
    let lastTitle = '';
    page.elements.forEach((element, place) => {
      if (element.kind === 'text') {
        const text = html[place] ?? '';
        if (element.box.dataset.text !== text) {
          element.box.innerHTML = text;
          element.box.dataset.text = text;
        }
        const plain = element.box.textContent.trim();
        if (plain) lastTitle = plain;
      } else {
        const chart = charts.find((c) => c.place === place);
        if (chart && lastTitle) chart.title = lastTitle;
      }
    });
  }

  // ---- live state -----------------------------------------------------------

  function newRun(run, households) {
    currentRun = run;
    runHouseholds = households;
    store.months = [];
    store.columns = page.labels.map(() => []);
    for (const chart of charts) chart.attach(store);
    renderedMonth = -1;
    $('run-info').textContent = `Run ${run}: ${households} household${households === 1 ? '' : 's'}, every other parameter at its default.`;
    updateParameterNotes();
    scheduleDraw();
  }

  function applyState(state) {
    if (!state || typeof state.running !== 'boolean') return;
    // Answers and stream messages can cross: an older state never replaces a newer one.
    if (lastState && state.sequence < lastState.sequence) return;
    // A run that just stopped is drawn at its final month without waiting a frame's turn.
    if (lastState && lastState.running && !state.running) nextDrawAt = 0;
    lastState = state;
    const button = $('start');
    button.textContent = state.running ? 'Stop' : 'Start';
    button.classList.toggle('running', state.running);
    button.setAttribute('aria-pressed', String(state.running));
    let text = state.running ? 'running' : 'stopped';
    if (state.running) {
      text += state.months_per_second ? `, ${state.months_per_second} months/s` : ', as fast as possible';
      if (state.until) text += `, until month ${state.until}`;
    }
    $('run-state').textContent = text;
  }

  function appendPoints(message) {
    if (message.from !== store.months.length + 1) {
      // Out of step with the server: start the stream again from the beginning.
      reconnect();
      return;
    }
    const count = message.columns[0].length;
    for (let i = 0; i < count; i++) store.months.push(message.from + i);
    message.columns.forEach((values, c) => {
      const column = store.columns[c];
      for (let i = 0; i < count; i++) column.push(values[i]);
    });
    scheduleDraw();
  }

  // Charts in the window are redrawn at most once per animation frame, and no
  // more than about a third of the time; charts outside it twice a second.
  const OFFSCREEN_INTERVAL_MS = 500;
  const MIN_FRAME_MS = 30;

  function scheduleDraw() {
    if (drawScheduled) return;
    drawScheduled = true;
    if (document.hidden) setTimeout(() => draw(performance.now()), 250);
    else requestAnimationFrame(draw);
  }

  function draw(now) {
    if (now < nextDrawAt) {
      requestAnimationFrame(draw);
      return;
    }
    drawScheduled = false;
    const started = performance.now();
    // Every chart in the window, and at most one outside it, per frame.
    let offscreenDrawn = false;
    for (const chart of charts) {
      if (chart.visible) chart.draw(started, OFFSCREEN_INTERVAL_MS);
      else if (!offscreenDrawn) offscreenDrawn = chart.draw(started, OFFSCREEN_INTERVAL_MS);
    }
    renderedMonth = store.months.length;
    $('month').textContent = String(renderedMonth);
    showRate(now);
    const cost = performance.now() - started;
    nextDrawAt = now + Math.max(MIN_FRAME_MS, 2 * cost);
    // Charts outside the window that were skipped get their turn later.
    if (charts.some((c) => c.behind())) {
      setTimeout(scheduleDraw, 50);
    }
  }

  function watchVisibility() {
    const observer = new IntersectionObserver(
      (entries) => {
        for (const entry of entries) {
          const chart = charts.find((c) => c.container === entry.target);
          if (!chart) continue;
          chart.visible = entry.isIntersecting;
          if (chart.visible && chart.behind()) scheduleDraw();
        }
      },
      { rootMargin: '100px' },
    );
    for (const chart of charts) observer.observe(chart.container);
  }

  // Months drawn per second over about the last second, while running.
  function showRate(now) {
    rateSamples.push([now, renderedMonth]);
    while (rateSamples.length > 2 && now - rateSamples[0][0] > 1000) rateSamples.shift();
    const [then, month] = rateSamples[0];
    const running = lastState && lastState.running;
    $('rate').textContent =
      running && now - then > 200 && renderedMonth >= month
        ? `${Math.round(((renderedMonth - month) * 1000) / (now - then))} months/s`
        : '';
  }

  // The browser reconnects a dropped stream by itself, but gives up on one the
  // server answered with an error (too many pages open, a server stopping);
  // such a stream is opened again after this long.
  const REFUSED_RETRY_MS = 3000;
  let retryTimer = 0;

  function connect() {
    const source = new EventSource('/api/events');
    events = source;
    const connection = $('connection');
    source.onopen = () => {
      connection.textContent = 'live';
      connection.className = 'connection live';
    };
    source.onerror = () => {
      connection.textContent = 'reconnecting…';
      connection.className = 'connection lost';
      if (source.readyState === EventSource.CLOSED && events === source) {
        clearTimeout(retryTimer);
        retryTimer = setTimeout(() => {
          if (events === source) reconnect();
        }, REFUSED_RETRY_MS);
      }
    };
    source.addEventListener('hello', (e) => {
      const message = JSON.parse(e.data);
      // The stream's own state follows at once. Forgetting the last one here
      // lets a restarted server, which counts its sequence from the start
      // again, be believed.
      lastState = null;
      newRun(message.run, message.households);
    });
    source.addEventListener('state', (e) => applyState(JSON.parse(e.data)));
    source.addEventListener('text', (e) => applyTexts(JSON.parse(e.data).html));
    source.addEventListener('points', (e) => appendPoints(JSON.parse(e.data)));
  }

  function reconnect() {
    if (events) events.close();
    connect();
  }

  // ---- controls -------------------------------------------------------------

  function selectedSpeed() {
    const value = $('speed').value;
    return value === 'max' ? null : Number(value);
  }

  function wireControls() {
    $('reset').addEventListener('click', () => post('/api/reset', parameterValues()));
    $('step').addEventListener('click', () => post('/api/step', {}));
    $('start').addEventListener('click', () => {
      if (lastState && lastState.running) {
        post('/api/stop', {});
      } else {
        post('/api/start', { months_per_second: selectedSpeed() });
      }
    });
    $('speed').addEventListener('change', () => {
      if (lastState && lastState.running) {
        post('/api/start', { months_per_second: selectedSpeed(), until: lastState.until });
      }
    });
    $('until-form').addEventListener('submit', (event) => {
      event.preventDefault();
      const until = Number($('until').value);
      if (!Number.isInteger(until) || until < 1) {
        showMessage('Run until month: enter a whole number of months, 1 or more.', true);
        return;
      }
      post('/api/start', { months_per_second: selectedSpeed(), until });
    });
    let resizeTimer = 0;
    window.addEventListener('resize', () => {
      clearTimeout(resizeTimer);
      resizeTimer = setTimeout(() => charts.forEach((c) => c.resize()), 100);
    });
    document.addEventListener('visibilitychange', () => {
      if (!document.hidden) scheduleDraw();
    });
  }

  // For the browser tests and the speed benchmark.
  window.hmDashboard = {
    renderedMonth: () => renderedMonth,
    receivedMonth: () => store.months.length,
    pointsPerChart: () => charts.map((c) => c.drawnPoints),
    run: () => currentRun,
    households: () => runHouseholds,
    state: () => lastState,
    lastValues: (label) => {
      const column = store.columns[page.labels.indexOf(label)];
      return column ? column.slice(-5) : null;
    },
  };

  async function main() {
    try {
      const response = await fetch('/api/page');
      page = await response.json();
    } catch (error) {
      showMessage(`Cannot load the page description (${error.message}).`, true);
      return;
    }
    document.title = page.name;
    $('page-name').textContent = page.name;
    buildParameters();
    buildElements();
    wireControls();
    watchVisibility();
    store.columns = page.labels.map(() => []);
    for (const chart of charts) chart.attach(store);
    connect();
  }

  main();
})();
