// The dashboard page: builds the element list and the controls from
// /api/page, follows the live run through /api/events (messages described in
// src/dashboard/PROTOCOL.md) and sends the run controls as JSON POSTs.
// Each tab has a run of its own on the server, made when the tab opens and
// kept across reloads of that tab (sessionStorage); a tab opened with
// ?follow=ID follows that run read-only (the presenter's, on a projector).
// Months arrive in batches; charts are redrawn at most once per animation
// frame, and less often when a redraw gets expensive.
'use strict';

(function () {
  const $ = (id) => document.getElementById(id);

  // The run's columns by label, and with a paired baseline the twin's columns and the differences.
  const store = { months: [], columns: [], baseline: [], difference: [], measures: [] };
  let compareView = 'baseline'; // what the charts show of a run with a baseline
  const charts = [];
  let page = null;
  let lastState = null;
  let currentRun = 0;
  let runHouseholds = null;
  let runValues = {}; // the current run's value of each parameter whose run-state field reports it
  let drawScheduled = false;
  let nextDrawAt = 0;
  let renderedMonth = 0;
  let events = null;
  let lab = null; // the panel of every parameter, variant and intervention (lab.js)
  let distributions = null; // the distribution views (distributions.js)
  const rateSamples = []; // [time, month] of recent draws

  // ---- the tab's run ----------------------------------------------------------

  // The run this tab shows: its own ({id, key}), or one it follows read-only ({id}).
  const session = { id: null, key: null, following: false };
  const SESSION_STORAGE_KEY = 'hm-run';
  const POOL_POLL_MS = 5000;
  const FULL_RETRY_MS = 10000;

  // The address of an API path for this tab's run.
  function apiUrl(path) {
    if (session.key) return `${path}?key=${encodeURIComponent(session.key)}`;
    if (session.id) return `${path}?run=${encodeURIComponent(session.id)}`;
    return path;
  }

  function useSession(id, key) {
    session.id = id;
    session.key = key;
    $('csv').href = apiUrl('/api/series.csv');
    $('run-json').href = apiUrl('/api/run.json');
    if (key) sessionStorage.setItem(SESSION_STORAGE_KEY, JSON.stringify({ id, key }));
  }

  // A run of this tab's own: the one it had before a reload if the server
  // still holds it, else a new one. False when the server holds all the runs
  // it may (the page says so and asks again after a while).
  async function openOwnRun(reuse) {
    if (reuse) {
      try {
        const stored = JSON.parse(sessionStorage.getItem(SESSION_STORAGE_KEY) || 'null');
        if (stored && stored.key) {
          const response = await fetch(`/api/state?key=${encodeURIComponent(stored.key)}`);
          if (response.ok) {
            useSession(stored.id, stored.key);
            return true;
          }
        }
      } catch {
        // No stored run, or the server did not answer: make a new one.
      }
    }
    let response;
    let answer = {};
    try {
      response = await fetch('/api/runs', { method: 'POST', headers: { 'Content-Type': 'application/json' }, body: '{}' });
      answer = await response.json().catch(() => ({}));
    } catch (error) {
      showMessage(`The server did not answer (${error.message}).`, true);
      return false;
    }
    if (!response.ok) {
      showLimit(answer.error || `${response.status} ${response.statusText}`);
      return false;
    }
    showLimit(null);
    useSession(answer.id, answer.key);
    return true;
  }

  // The notice shown when the server holds every run it may: it names the
  // limit, and the page asks again every FULL_RETRY_MS.
  let fullTimer = 0;
  function showLimit(text) {
    const notice = $('limit');
    notice.hidden = !text;
    notice.textContent = text ? `No run of your own yet: ${text}` : '';
    clearTimeout(fullTimer);
    if (text) {
      fullTimer = setTimeout(async () => {
        if (await openOwnRun(false)) reconnect();
      }, FULL_RETRY_MS);
    }
  }

  // A followed run: every control that would change it is off.
  function followRunReadOnly(id) {
    session.following = true;
    useSession(id, null);
    document.body.classList.add('following');
    for (const el of document.querySelectorAll('.controls button, .controls select, .controls input, .lab input, .lab select, .lab button')) {
      if (el.id !== 'copy-reproduce') el.disabled = true;
    }
    const banner = $('follow-banner');
    banner.hidden = false;
    $('follow-text').textContent = `Following run ${id} read-only`;
  }

  // The presenter's run, offered to every tab that does not show it.
  async function watchPool() {
    try {
      const pool = await (await fetch('/api/runs')).json();
      const offer = $('follow-offer');
      const presented = pool.presented;
      offer.hidden = !presented || presented === session.id;
      if (presented) offer.href = `/?follow=${encodeURIComponent(presented)}`;
      if (session.following) {
        $('follow-text').textContent =
          presented === session.id ? `Following the presenter's run ${session.id} read-only` : `Following run ${session.id} read-only (no longer presented)`;
      }
    } catch {
      // The server is away; the stream shows that already.
    }
    setTimeout(watchPool, POOL_POLL_MS);
  }

  function showPresenting(state) {
    const button = $('present');
    const on = Boolean(state.presented);
    button.textContent = on ? 'Stop presenting' : 'Present';
    button.setAttribute('aria-pressed', String(on));
    const link = $('present-link');
    link.hidden = !on || session.following;
    if (on && session.id) {
      const url = `${location.origin}/?follow=${encodeURIComponent(session.id)}`;
      link.querySelector('a').href = url;
      link.querySelector('a').textContent = url;
    }
  }

  // ---- requests -------------------------------------------------------------

  // Counts the messages shown, so that a request that ends well clears only
  // what was there when it was sent: a refusal shown while it was on its way
  // (Reset with a bad value right after a good one) stays.
  let messagesShown = 0;

  function showMessage(text, isError) {
    messagesShown += 1;
    const el = $('message');
    el.textContent = text || '';
    el.classList.toggle('error', Boolean(isError));
  }

  async function post(path, body) {
    const shownBefore = messagesShown;
    try {
      const response = await fetch(apiUrl(path), {
        method: 'POST',
        headers: { 'Content-Type': 'application/json' },
        body: JSON.stringify(body || {}),
      });
      const answer = await response.json().catch(() => ({}));
      if (!response.ok) {
        showMessage(answer.error || `${path}: ${response.status} ${response.statusText}`, true);
        // The run was freed (no page watched it for long) or the server restarted: a new one.
        if (response.status === 404 && session.key && (await openOwnRun(false))) reconnect();
        return null;
      }
      if (messagesShown === shownBefore) showMessage('');
      applyState(answer);
      return answer;
    } catch (error) {
      showMessage(`The server did not answer (${error.message}).`, true);
      return null;
    }
  }

  // ---- page building --------------------------------------------------------

  // Every slider parameter of the page description: the slider and a number
  // field move together. The field keeps whatever is typed; a value outside
  // the bounds or not whole is named beside the field and Reset refuses it.
  // Until the user changes it, a parameter whose value the run reports (its
  // `state_field`) follows the run being shown (a new tab offers the current
  // run's size, not the initial value).
  const edited = new Set(); // parameter names the user has changed since the last run began

  function buildParameters() {
    const holder = $('parameters');
    const labels = page.parameters.map((p) => p.label);
    $('reset').title =
      `Build a new model from the ${labels.join(' and ')} ${labels.length === 1 ? 'value' : 'values'}`;
    for (const p of page.parameters) {
      const box = document.createElement('div');
      box.className = 'parameter';
      const id = `param-${p.name}`;
      box.innerHTML = `
        <label for="${id}"></label>
        <input type="range" id="${id}" name="${p.name}">
        <input type="number" id="${id}-value" aria-label="" aria-describedby="${id}-note">
        <small class="description" id="${id}-note" aria-live="polite"></small>`;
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
        edited.add(p.name);
        updateParameterNotes();
      });
      number.addEventListener('input', () => {
        const checked = checkParameter(p, number.value);
        if (checked.value !== null) range.value = String(checked.value);
        edited.add(p.name);
        updateParameterNotes();
      });
      holder.appendChild(box);
    }
    updateParameterNotes();
  }

  // {value, problem}: the whole number the text holds within the parameter's
  // bounds, or null with the reason it cannot be used.
  function checkParameter(p, text) {
    const trimmed = String(text).trim();
    const shown = trimmed === '' ? '' : `${trimmed} `;
    if (trimmed === '') return { value: null, problem: `enter a whole number from ${p.min} to ${p.max}` };
    const v = Number(trimmed);
    if (!Number.isFinite(v)) return { value: null, problem: `${shown}is not a number; enter one from ${p.min} to ${p.max}` };
    if (!Number.isInteger(v)) return { value: null, problem: `${shown}is not a whole number; enter one from ${p.min} to ${p.max}` };
    if (v < p.min || v > p.max) return { value: null, problem: `${shown}is outside ${p.min} to ${p.max}` };
    return { value: v, problem: null };
  }

  // The values for the next Reset, or the first problem found.
  function parameterValues() {
    const values = {};
    for (const p of page.parameters) {
      const checked = checkParameter(p, $(`param-${p.name}-value`).value);
      if (checked.problem) return { values: null, problem: `${p.label}: ${checked.problem}` };
      values[p.name] = checked.value;
    }
    return { values, problem: null };
  }

  // A new run (its hello message): fields the user has not changed take the run's values.
  function followRun(message) {
    runValues = {};
    for (const p of page.parameters) {
      const value = p.state_field ? message[p.state_field] : undefined;
      if (!Number.isInteger(value)) continue;
      runValues[p.name] = value;
      const number = $(`param-${p.name}-value`);
      if (edited.has(p.name) && Number(number.value) !== value) continue;
      number.value = String(value);
      $(`param-${p.name}`).value = String(value);
      edited.delete(p.name);
    }
    updateParameterNotes();
  }

  function updateParameterNotes() {
    if (!page) return;
    for (const p of page.parameters) {
      const note = $(`param-${p.name}-note`);
      const number = $(`param-${p.name}-value`);
      const checked = checkParameter(p, number.value);
      let text;
      let kind = '';
      if (checked.problem) {
        text = `${checked.problem[0].toUpperCase()}${checked.problem.slice(1)}: Reset will refuse it.`;
        kind = 'invalid';
      } else if (p.name in runValues && checked.value !== runValues[p.name]) {
        text = `${p.description}: ${checked.value} takes effect at the next Reset (this run has ${runValues[p.name]}).`;
        kind = 'pending';
      } else {
        text = `${p.description} (${p.min} to ${p.max}); takes effect at the next Reset.`;
      }
      note.textContent = text;
      note.classList.toggle('pending', kind === 'pending');
      note.classList.toggle('invalid', kind === 'invalid');
      number.setAttribute('aria-invalid', String(kind === 'invalid'));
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
      button.addEventListener('click', () => {
        const month = Math.max(0, renderedMonth);
        chart.downloadPNG(`${slug(chart.title)}-run-${currentRun}-month-${month}.png`, runCaption(month));
      });
      box.appendChild(button);
      chart.pngButton = button;
      // What the chart shows, from the indicator table: one click away.
      const about = document.createElement('button');
      about.type = 'button';
      about.className = 'about';
      about.textContent = '?';
      about.setAttribute('aria-expanded', 'false');
      const note = document.createElement('div');
      note.className = 'about-note';
      note.hidden = true;
      note.id = `about-${place + 1}`;
      about.setAttribute('aria-controls', note.id);
      for (const s of element.series) {
        const info = (page.indicators || []).find((i) => i.label === s.label);
        if (!info) continue;
        const item = document.createElement('p');
        const name = document.createElement('strong');
        name.textContent = `${info.label}: `;
        item.append(name, `${info.meaning}. ${info.properties}`);
        note.appendChild(item);
      }
      about.addEventListener('click', () => {
        note.hidden = !note.hidden;
        about.setAttribute('aria-expanded', String(!note.hidden));
      });
      // The "?" stands beside the value axis menu, in the title's row.
      const tools = document.createElement('div');
      tools.className = 'chart-tools';
      tools.append(about, chart.axisChoice);
      box.append(tools, note);
      chart.aboutButton = about;
      nameChartControls(chart);
      charts.push(chart);
    });
  }

  // Every control of a chart is named for it ("PNG of Price Trends"), so a
  // screen reader's list of controls tells the eight charts apart.
  function nameChartControls(chart) {
    const title = chart.title === 'Chart' ? chart.spec.series.map((s) => s.label).join(', ') : chart.title;
    chart.pngButton.setAttribute('aria-label', `PNG of ${title}`);
    chart.pngButton.title = `Download ${title} as a PNG image`;
    chart.axisChoice.setAttribute('aria-label', `Value axis of ${title}`);
    chart.axisChoice.title = `Value axis of ${title}`;
    chart.aboutButton.setAttribute('aria-label', `What ${title} shows`);
    chart.aboutButton.title = `What ${title} shows, and why a line may be flat or straight`;
  }

  // On a wide window the charts stand `perRow` to a row, in element order:
  // each chart with the text elements before it (its title) above it and the
  // ones after it (the line break) below, in one column of the grid. The
  // elements stay in list order in the document; only their grid cells are set here.
  function placeElements(perRow) {
    const panels = [];
    let texts = [];
    page.elements.forEach((element) => {
      if (element.kind !== 'chart') {
        texts.push(element);
        return;
      }
      // Of the texts between two charts, the last is the next chart's title.
      const previous = panels[panels.length - 1];
      const head = previous ? texts.slice(-1) : texts;
      if (previous) previous.tail.push(...texts.slice(0, -1));
      panels.push({ head, chart: element, tail: [] });
      texts = [];
    });
    if (panels.length > 0) panels[panels.length - 1].tail.push(...texts);
    else texts.forEach((element) => element.box.style.setProperty('--col', '1 / -1'));

    let row = 1;
    for (let p = 0; p < panels.length; p += perRow) {
      const pair = panels.slice(p, p + perRow);
      const heads = Math.max(...pair.map((panel) => panel.head.length));
      const tails = Math.max(...pair.map((panel) => panel.tail.length));
      pair.forEach((panel, column) => {
        const place = (element, r) => {
          element.box.style.setProperty('--col', String(column + 1));
          element.box.style.setProperty('--row', String(r));
        };
        panel.head.forEach((element, i) => place(element, row + heads - panel.head.length + i));
        place(panel.chart, row + heads);
        panel.tail.forEach((element, i) => place(element, row + heads + 1 + i));
      });
      row += heads + 1 + tails;
    }
  }

  // Charts to a row from a window width on: one below the first width.
  const CHARTS_PER_ROW = [
    [1880, 4],
    [1440, 3],
    [1000, 2],
  ];
  let placedPerRow = 0;

  function chartsPerRow(width) {
    const found = CHARTS_PER_ROW.find(([from]) => width >= from);
    return found ? found[1] : 1;
  }

  // Chart heights that fit two rows of charts under the control bar on a
  // landscape screen, within sensible bounds.
  function layoutCharts() {
    const perRow = chartsPerRow(window.innerWidth);
    const twoUp = perRow > 1;
    $('elements').classList.toggle('two-up', twoUp);
    $('elements').style.setProperty('--per-row', String(perRow));
    if (perRow !== placedPerRow) {
      placeElements(Math.max(1, perRow));
      placedPerRow = perRow;
    }
    const bar = document.querySelector('.bar');
    const barHeight = getComputedStyle(bar).position === 'sticky' ? bar.offsetHeight : 0;
    // A control reached with the keyboard is scrolled clear of the sticky bar, never under it.
    document.documentElement.style.scrollPaddingTop = `${barHeight + 8}px`;
    // The closed panel of every parameter stands between the bar and the charts.
    const labPanel = $('lab');
    const labHeight = labPanel && !labPanel.open ? labPanel.offsetHeight : 0;
    const room = window.innerHeight - barHeight - labHeight;
    // Title, legend, padding and the line break around each chart; three or
    // four to a row, a legend of three series takes two lines.
    const around = perRow >= 3 ? 130 : 100;
    const width = $('elements').clientWidth / perRow;
    // Three or four to a row, charts are narrow: they may be a little taller for their width.
    const aspect = perRow >= 3 ? 0.6 : 0.45;
    const height = Math.min(320, Math.max(170, Math.floor(Math.min(room / 2 - around, width * aspect))));
    for (const chart of charts) chart.resize(height);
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
        if (chart && lastTitle && chart.title !== lastTitle) {
          chart.title = lastTitle;
          nameChartControls(chart);
        }
      }
    });
  }

  // ---- live state -----------------------------------------------------------

  function newRun(message) {
    const { run, households } = message;
    currentRun = run;
    runHouseholds = households;
    store.months = [];
    store.columns = page.labels.map(() => []);
    store.baseline = page.labels.map(() => []);
    store.difference = page.labels.map(() => []);
    store.measures = (page.measures || []).map(() => []);
    for (const chart of charts) chart.attach(store);
    renderedMonth = -1;
    followRun(message);
    showRunIdentity();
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
      text += state.months_per_second ? `, ${monthsPerSecond(state.months_per_second)}` : ', as fast as possible';
      if (state.until) text += `, until month ${state.until}`;
    }
    $('run-state').textContent = text;
    if (state.note) showMessage(state.note, false);
    showPresenting(state);
    if (lab && state.run === currentRun) lab.followState(state);
    showView(state);
    const marks = (state.interventions || []).map((text) => ({ month: Number(text.split(':')[0]), label: text }));
    for (const chart of charts) chart.setMarks(marks);
    // Stepping would stop the run first; the page asks for Stop instead.
    const step = $('step');
    step.disabled = state.running || session.following;
    step.title = state.running ? 'Stop the run to advance one month at a time' : 'Advance one month';
    showRunIdentity();
  }

  // A run with a paired baseline is drawn as the reader chose; any other run alone.
  function showView(state) {
    const compares = Boolean(state.compare) && state.run === currentRun;
    $('compare-view').disabled = !compares || session.following;
    const view = compares ? compareView : 'scenario';
    // The page's charts; an added chart shows the run alone.
    for (const chart of charts) if (!customCharts.some((e) => e.chart === chart)) chart.setView(view, store);
  }

  function plural(count, one, many) {
    return `${count} ${count === 1 ? one : many}`;
  }

  function monthsPerSecond(rate) {
    return `${plural(rate, 'month', 'months')}/s`;
  }

  // The entropy seed of the run shown, when the server reports it.
  function runSeed() {
    if (!lastState || lastState.run !== currentRun) return null;
    const seed = lastState.entropy_seed;
    return typeof seed === 'string' && /^\d+$/.test(seed) ? seed : null;
  }

  function shownMonth() {
    return Math.max(0, renderedMonth);
  }

  // A word as a POSIX shell reads it back unchanged: quoted unless it is plain.
  function shellWord(text) {
    return /^[A-Za-z0-9_@%+=:,./-]+$/.test(text) ? text : `'${text.replace(/'/g, "'\\''")}'`;
  }

  // What the run was built with beyond the households, as its state reports it:
  // [NAME=VALUE of every other parameter not at its default], [variants], [interventions].
  function runSettings() {
    const state = lastState && lastState.run === currentRun ? lastState : null;
    const settings = ((state && state.settings) || []).filter((s) => !s.startsWith('init_households='));
    return {
      settings,
      variants: (state && state.variants) || [],
      interventions: (state && state.interventions) || [],
    };
  }

  // "NAME=VALUE" as [NAME, the value as a number].
  function settingPair(text) {
    const at = text.indexOf('=');
    return [text.slice(0, at), Number(text.slice(at + 1))];
  }

  // The rule set of the rule-set table whose every variant the run has and
  // each of whose values the run has or names as set after it (the largest,
  // when one holds another), or null: the line beside the page name names it
  // instead of what it expands to (the Reproduce line keeps the expansion, as
  // household-run's remake command does).
  function ruleSetOf(settings, variants) {
    const named = new Map(settings.map(settingPair));
    const defaults = new Map(
      [...(page.model_parameters || []), ...(page.variant_parameters || [])].map((p) => [p.name, Number(p.default)]),
    );
    let best = null;
    for (const set of page.rule_sets || []) {
      const size = set.variants.length + set.set.length;
      if (size === 0 || (best && size <= best.variants.length + best.set.length)) continue;
      const holds = set.variants.every((v) => variants.includes(v)) &&
        set.set.map(settingPair).every(([name, v]) => named.has(name) || defaults.get(name) === v);
      if (holds) best = set;
    }
    return best;
  }

  // "; every other parameter at its default." with what else the run was given named before it.
  function settingsText() {
    const { settings, variants, interventions } = runSettings();
    const rules = ruleSetOf(settings, variants);
    // A setting the rule set gives is named by the rule set; one set after it is named.
    const key = (text) => settingPair(text).join('=');
    const ruleValues = new Set(rules ? rules.set.map(key) : []);
    const parts = rules ? [`rule set ${rules.name}`] : [];
    parts.push(...settings.filter((text) => !ruleValues.has(key(text))));
    for (const name of variants) if (!rules || !rules.variants.includes(name)) parts.push(`rule variant ${name}`);
    for (const text of interventions) parts.push(`at ${text}`);
    return parts.length ? `, ${parts.join(', ')}` : '';
  }

  // Which run the page shows, and (with its seed) the command that repeats it.
  function showRunIdentity() {
    if (!currentRun) return;
    const month = shownMonth();
    const seed = runSeed();
    const parts = [`Run ${currentRun}`, plural(runHouseholds, 'household', 'households')];
    if (seed !== null) parts.push(`entropy seed ${seed}`);
    parts.push(`month ${month}`);
    const text = `${parts.join(', ')}${settingsText()}; every other parameter at its default.`;
    const info = $('run-info');
    if (info.textContent !== text) info.textContent = text;

    const reproduce = $('reproduce');
    reproduce.hidden = seed === null;
    if (seed !== null) {
      // The words household-run takes, in the order its own reproduce command gives them:
      // parameters in table order (the households always), variants, interventions.
      const { settings, variants, interventions } = runSettings();
      const words = [];
      const table = page.model_parameters || [];
      for (const p of table) {
        const slider = page.parameters.find((q) => q.name === p.name);
        if (slider && p.name in runValues) words.push('--set', `${p.name}=${runValues[p.name]}`);
        else {
          const given = settings.find((s) => s.startsWith(`${p.name}=`));
          if (given) words.push('--set', given);
        }
      }
      if (table.length === 0) {
        for (const p of page.parameters.filter((q) => q.name in runValues)) words.push('--set', `${p.name}=${runValues[p.name]}`);
      }
      for (const name of variants) words.push('--variant', name);
      // The variants' own parameters after the variants, as household-run names them.
      for (const p of page.variant_parameters || []) {
        const given = settings.find((s) => s.startsWith(`${p.name}=`));
        if (given) words.push('--set', given);
      }
      for (const text of interventions) words.push('--at', text);
      const sets = words.map((w) => `${shellWord(w)} `).join('');
      // The program as the server's folder runs it (a path, already shell-quoted), so the line pastes as is.
      const program = page.run_program || 'household-run';
      const command = `${program} ${sets}--entropy-seed ${seed} --steps ${month} --series series.csv`;
      const code = $('reproduce-command');
      if (code.textContent !== command) code.textContent = command;
    }
  }

  // The caption of a downloaded chart: the run it shows.
  function runCaption(month) {
    const seed = runSeed();
    const months = month === 0 ? 'no months yet' : month === 1 ? 'month 1' : `months 1–${month}`;
    let text = `${page.name}, run ${currentRun}: ${plural(runHouseholds, 'household', 'households')}, ${months}`;
    if (seed !== null) text += `, entropy seed ${seed}`;
    return `${text}${settingsText()}; every other parameter at its default.`;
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
    if (message.measures) {
      message.measures.forEach((values, c) => {
        const column = store.measures[c];
        if (column) for (let i = 0; i < count; i++) column.push(values[i]);
      });
    }
    if (message.baseline) {
      message.baseline.forEach((values, c) => {
        const own = message.columns[c];
        for (let i = 0; i < count; i++) {
          store.baseline[c].push(values[i]);
          store.difference[c].push(own[i] === null || values[i] === null ? null : own[i] - values[i]);
        }
      });
    }
    scheduleDraw();
  }

  // Charts are redrawn in animation frames, at most one frame in MIN_FRAME_MS
  // and less often when frames get expensive. A frame redraws the charts that
  // are behind, those in the window first, taking turns, until it has spent
  // FRAME_BUDGET_MS: a long run (thousands of months in every chart) then
  // spreads its charts over several frames instead of making each frame long.
  // Charts outside the window are redrawn at most every OFFSCREEN_INTERVAL_MS,
  // charts with more months than pixels across every DENSE_INTERVAL_MS.
  const OFFSCREEN_INTERVAL_MS = 500;
  const DENSE_INTERVAL_MS = 100;
  const MIN_FRAME_MS = 30;
  const FRAME_BUDGET_MS = 8;
  let nextChart = 0; // where the next frame starts taking turns

  function scheduleDraw() {
    if (drawScheduled) return;
    drawScheduled = true;
    if (document.hidden) setTimeout(() => draw(performance.now()), 250);
    else requestAnimationFrame(draw);
  }

  async function draw(now) {
    if (now < nextDrawAt) {
      requestAnimationFrame(draw);
      return;
    }
    drawScheduled = false;
    const started = performance.now();
    const inTurn = [...charts.slice(nextChart), ...charts.slice(0, nextChart)];
    const ordered = [...inTurn.filter((c) => c.visible), ...inTurn.filter((c) => !c.visible)];
    let drawn = 0;
    let offscreenDrawn = false;
    for (const chart of ordered) {
      if (drawn > 0 && performance.now() - started > FRAME_BUDGET_MS) break;
      if (!chart.visible && offscreenDrawn) continue;
      if (!chart.draw(started, OFFSCREEN_INTERVAL_MS, DENSE_INTERVAL_MS)) continue;
      drawn += 1;
      if (!chart.visible) offscreenDrawn = true;
      nextChart = (charts.indexOf(chart) + 1) % charts.length;
      // uPlot paints in a microtask: waiting for it counts the paint in this frame's cost.
      await null;
    }
    renderedMonth = store.months.length;
    $('month').textContent = String(renderedMonth);
    if (distributions) distributions.update(renderedMonth, currentRun);
    showLatest();
    showRunIdentity();
    showRate(now);
    const cost = performance.now() - started;
    nextDrawAt = now + Math.max(MIN_FRAME_MS, 2 * cost);
    // Charts in the window still behind get the next frame; those outside it later.
    if (charts.some((c) => c.visible && c.behind())) scheduleDraw();
    else if (charts.some((c) => c.behind())) setTimeout(scheduleDraw, 50);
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
        ? monthsPerSecond(Math.round(((renderedMonth - month) * 1000) / (now - then)))
        : '';
  }

  // The browser reconnects a dropped stream by itself, but gives up on one the
  // server answered with an error (too many pages open, a server stopping);
  // such a stream is opened again after this long.
  const REFUSED_RETRY_MS = 3000;
  let retryTimer = 0;

  function connect() {
    const source = new EventSource(apiUrl('/api/events'));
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
        retryTimer = setTimeout(async () => {
          if (events !== source) return;
          // A run the server no longer holds (freed, or a restarted server): a new one of this tab's own.
          if (session.key) {
            const known = await fetch(apiUrl('/api/state')).then((r) => r.status !== 404).catch(() => true);
            if (!known && !(await openOwnRun(false))) return;
          }
          reconnect();
        }, REFUSED_RETRY_MS);
      }
    };
    source.addEventListener('hello', (e) => {
      const message = JSON.parse(e.data);
      // The stream's own state follows at once. Forgetting the last one here
      // lets a restarted server, which counts its sequence from the start
      // again, be believed.
      lastState = null;
      newRun(message);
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
    $('reset').addEventListener('click', () => {
      const { values, problem } = parameterValues();
      if (problem) {
        showMessage(`Reset refused: ${problem}.`, true);
        return;
      }
      post('/api/reset', { ...values, ...(lab ? lab.values() : {}) }).then((state) => {
        if (state) {
          if (lab) lab.settled();
          // The edits this Reset carried are done; a value typed while it
          // was on its way stays the user's.
          for (const name of [...edited]) {
            if (Number($(`param-${name}-value`).value) === values[name]) edited.delete(name);
          }
        }
        updateParameterNotes();
      });
    });
    $('copy-reproduce').addEventListener('click', copyReproduceCommand);
    $('copy-setup').addEventListener('click', async () => {
      const link = setupLink();
      $('setup-link').textContent = link;
      try {
        await navigator.clipboard.writeText(link);
        showMessage('Link copied.', false);
      } catch {
        window.getSelection().selectAllChildren($('setup-link'));
      }
    });
    $('projector').addEventListener('click', () => {
      const on = document.body.classList.toggle('projector');
      $('projector').setAttribute('aria-pressed', String(on));
      if (!on) enlarge(null);
      layoutCharts();
    });
    for (const chart of charts) {
      chart.container.addEventListener('click', (event) => {
        if (!document.body.classList.contains('projector') || event.target.closest('button, select, a')) return;
        enlarge(chart.container.classList.contains('enlarged') ? null : chart);
      });
    }
    document.addEventListener('keydown', (event) => {
      if (event.key === 'Escape') enlarge(null);
    });
    $('present').addEventListener('click', () => {
      post('/api/present', { on: !(lastState && lastState.presented) });
    });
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
      resizeTimer = setTimeout(layoutCharts, 100);
    });
    document.addEventListener('visibilitychange', () => {
      if (!document.hidden) scheduleDraw();
    });
  }

  // In projector mode one chart at a time is drawn over the page at its size,
  // its title above it and its axes' text larger; null: none.
  function enlarge(chart) {
    for (const c of charts) {
      if (c !== chart && c.container.classList.contains('enlarged')) {
        c.container.classList.remove('enlarged');
        c.setTextScale(1);
      }
    }
    if (chart) {
      chart.container.dataset.title = chart.title === 'Chart' ? chart.spec.series.map((s) => s.label).join(', ') : chart.title;
      chart.container.classList.add('enlarged');
      chart.setTextScale(1.6);
      chart.resize(Math.round(window.innerHeight * 0.92 - 160));
    } else {
      layoutCharts();
    }
  }

  // The charts' text alternative: every series' latest value (and its baseline's).
  function showLatest() {
    const table = $('latest');
    if (!table.open) return;
    const compares = Boolean(lastState && lastState.compare);
    table.classList.toggle('compares', compares);
    const body = table.querySelector('tbody');
    if (body.children.length !== page.labels.length) {
      body.replaceChildren(
        ...page.labels.map((label) => {
          const row = document.createElement('tr');
          row.innerHTML = '<th scope="row"></th><td></td><td class="baseline-cell"></td>';
          row.firstChild.textContent = label;
          return row;
        }),
      );
    }
    const text = (column) => (column && column.length && column[column.length - 1] !== null ? String(column[column.length - 1]) : '–');
    page.labels.forEach((label, c) => {
      const cells = body.children[c].children;
      cells[1].textContent = text(store.columns[c]);
      cells[2].textContent = text(store.baseline[c]);
    });
  }

  // ---- charts of any series --------------------------------------------------

  const PENS = ['#1f5fbf', '#b3261e', '#1b7a3a', '#8a4b08', '#6a3d9a', '#00838f'];
  const customCharts = []; // [{chart, box, names}] in page order

  // The series a chart may take: every indicator, and every measure (drawn
  // while the run records them), from the tables the page description carries.
  function buildChartChooser() {
    const select = $('new-chart-series');
    const group = (label, names) => {
      const holder = document.createElement('optgroup');
      holder.label = label;
      for (const [name, title] of names) {
        const option = document.createElement('option');
        option.value = name;
        option.textContent = name;
        option.title = title;
        holder.appendChild(option);
      }
      select.appendChild(holder);
    };
    group('Indicators', (page.indicators || []).map((i) => [i.label, i.meaning]));
    group('Measures (with "Record every measure")', (page.measures || []).map((m) => [m.name, `${m.meaning}: ${m.formula}`]));
    $('add-chart').addEventListener('click', () => {
      const names = [...select.selectedOptions].map((o) => o.value);
      if (names.length === 0) {
        showMessage('Choose one or more series for the chart.', true);
        return;
      }
      addChart(names);
      showMessage('');
    });
    $('measures').addEventListener('change', () => lab && lab.edited.add('measures'));
  }

  // A chart of `names` (indicator labels or measure names) below the page's charts.
  function addChart(names) {
    const series = [];
    names.forEach((name, i) => {
      const indicator = page.labels.indexOf(name);
      const measure = (page.measures || []).findIndex((m) => m.name === name);
      if (indicator < 0 && measure < 0) return;
      series.push({
        label: name,
        color: PENS[i % PENS.length],
        column: indicator >= 0 ? indicator : measure,
        source: indicator >= 0 ? 'columns' : 'measures',
      });
    });
    if (series.length === 0) return null;
    const holder = document.createElement('div');
    holder.className = 'custom-chart';
    const head = document.createElement('div');
    head.className = 'custom-head';
    const title = document.createElement('h3');
    title.textContent = series.map((s) => s.label).join(', ');
    head.appendChild(title);
    const box = document.createElement('div');
    box.className = 'hm-element hm-chart';
    holder.append(head, box);
    $('custom-charts').appendChild(holder);
    const chart = new window.HMChart(box, { series, y_label: '', y_range: null }, title.textContent);
    const entry = { chart, holder, names: series.map((s) => s.label) };
    const button = (text, label, action) => {
      const b = document.createElement('button');
      b.type = 'button';
      b.textContent = text;
      b.setAttribute('aria-label', `${label} ${title.textContent}`);
      b.title = `${label} this chart`;
      b.addEventListener('click', action);
      head.appendChild(b);
    };
    button('↑', 'Move up', () => moveChart(entry, -1));
    button('↓', 'Move down', () => moveChart(entry, 1));
    button('×', 'Remove', () => removeChart(entry));
    chart.axisChoice.setAttribute('aria-label', `Value axis of ${title.textContent}`);
    chart.attach(store);
    charts.push(chart);
    customCharts.push(entry);
    chart.resize(charts[0] ? charts[0].height : 230);
    scheduleDraw();
    return entry;
  }

  function moveChart(entry, by) {
    const at = customCharts.indexOf(entry);
    const to = at + by;
    if (to < 0 || to >= customCharts.length) return;
    customCharts.splice(at, 1);
    customCharts.splice(to, 0, entry);
    for (const e of customCharts) $('custom-charts').appendChild(e.holder);
  }

  function removeChart(entry) {
    customCharts.splice(customCharts.indexOf(entry), 1);
    charts.splice(charts.indexOf(entry.chart), 1);
    entry.chart.plot.destroy();
    entry.holder.remove();
  }

  // ---- a setup in the address ------------------------------------------------

  // The address of a page that builds the run shown: its households, every
  // other non-default parameter, variant, baseline and intervention, as
  // ?households=H&set=NAME=VALUE&variant=NAME&compare=1&at=MONTH:ACTION.
  function setupLink() {
    const state = lastState && lastState.run === currentRun ? lastState : null;
    if (!state) return '';
    const query = new URLSearchParams();
    query.append('households', String(runHouseholds));
    const { settings, variants, interventions } = runSettings();
    for (const s of settings) query.append('set', s);
    for (const v of variants) query.append('variant', v);
    if (state.compare) query.append('compare', '1');
    if (state.measures) query.append('measures', '1');
    for (const entry of customCharts) query.append('chart', entry.names.join('|'));
    for (const text of interventions) query.append('at', text);
    // The seed only when it was chosen for this run: a link to a run whose
    // seed was drawn opens a run with a seed of its own.
    const chosen = $('entropy-seed').value.trim().replace(/^0+(?=\d)/, '');
    if (chosen !== '' && chosen === String(state.entropy_seed)) query.append('entropy_seed', chosen);
    return `${location.origin}/?${query.toString()}`;
  }

  // A page opened with a setup in its address builds it in its own run:
  // the values go into the controls, Reset builds them, and each
  // intervention is scheduled through the engine's parser.
  async function applySetup(query) {
    const keys = ['households', 'set', 'variant', 'compare', 'measures', 'at', 'chart', 'entropy_seed'];
    if (!keys.some((key) => query.has(key))) return;
    // Built once: a reload of this tab keeps the run it built.
    history.replaceState(null, '', '/');
    if (query.has('households')) $('param-init_households-value').value = query.get('households');
    const sets = query.getAll('set');
    const variants = query.getAll('variant');
    for (const names of query.getAll('chart')) addChart(names.split('|'));
    const body = {
      ...parameterValues().values,
      set: sets,
      variants,
      compare: query.get('compare') === '1',
      measures: query.get('measures') === '1',
    };
    if (query.has('entropy_seed')) {
      $('entropy-seed').value = query.get('entropy_seed');
      body.entropy_seed = query.get('entropy_seed');
    }
    const state = await post('/api/reset', body);
    if (!state) return;
    for (const text of query.getAll('at')) {
      const at = text.indexOf(':');
      const month = Number(text.slice(0, at));
      await post('/api/intervene', { action: text.slice(at + 1), month: Number.isInteger(month) ? month : null });
    }
  }

  async function copyReproduceCommand() {
    const command = $('reproduce-command').textContent;
    try {
      await navigator.clipboard.writeText(command);
    } catch {
      // No clipboard access (a page served without https to another host):
      // select the command so the usual copy keys take it.
      const selection = window.getSelection();
      selection.selectAllChildren($('reproduce-command'));
      if (!document.execCommand('copy')) {
        showMessage('Copy the selected command with Ctrl+C.', false);
        return;
      }
    }
    showMessage('Command copied.', false);
  }

  // For the browser tests and the speed benchmark.
  window.hmDashboard = {
    renderedMonth: () => renderedMonth,
    receivedMonth: () => store.months.length,
    pointsPerChart: () => charts.map((c) => c.drawnPoints),
    run: () => currentRun,
    session: () => ({ ...session }),
    households: () => runHouseholds,
    state: () => lastState,
    // The uPlot chart at chart position i (0 to 7) and the ticks it drew last.
    plot: (i) => charts[i].plot,
    ticks: (i) => charts[i].ticks,
    marks: (i) => charts[i].marks,
    customCharts: () => customCharts.map((e) => ({ names: e.names, drawn: e.chart.data.slice(1).map((c) => c.slice(-5)) })),
    caption: () => runCaption(shownMonth()),
    setupLink: () => setupLink(),
    view: (i) => charts[i].view,
    distribution: () => distributions && distributions.data,
    // The latest values of a chart's lines as drawn (a difference, a baseline).
    drawn: (i) => charts[i].data.slice(1).map((column) => column.slice(-5)),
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
    if (window.HMLab) {
      lab = new window.HMLab(page, {
        post,
        sliderNames: page.parameters.map((p) => p.name),
        setView: (view) => {
          compareView = view;
          if (lastState) showView(lastState);
          scheduleDraw();
        },
      });
    }
    buildElements();
    if (window.HMDistributions) {
      distributions = new window.HMDistributions(apiUrl, (label) => {
        const measure = (page.measures || []).findIndex((m) => m.name === label);
        const column = measure >= 0 ? store.measures[measure] : store.columns[page.labels.indexOf(label)];
        return column && column.length ? column[column.length - 1] : null;
      });
    }
    wireControls();
    layoutCharts();
    // The bar grows when the run's command first shows: the charts follow.
    let barHeight = 0;
    new ResizeObserver(([entry]) => {
      const height = Math.round(entry.contentRect.height);
      if (height !== barHeight && barHeight !== 0) layoutCharts();
      barHeight = height;
    }).observe(document.querySelector('.bar'));
    watchVisibility();
    $('latest').addEventListener('toggle', showLatest);
    store.columns = page.labels.map(() => []);
    store.baseline = page.labels.map(() => []);
    store.difference = page.labels.map(() => []);
    store.measures = (page.measures || []).map(() => []);
    for (const chart of charts) chart.attach(store);
    buildChartChooser();
    const follow = new URLSearchParams(location.search).get('follow');
    if (follow) followRunReadOnly(follow);
    else if (!(await openOwnRun(true))) {
      // Every run is in use: the page watches nothing until one is free (showLimit asks again).
      watchPool();
      return;
    }
    connect();
    watchPool();
    await applySetup(new URLSearchParams(location.search));
  }

  main();
})();
