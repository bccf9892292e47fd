// The laboratory panel below the control bar: every model parameter of the
// server's parameter table and every variant's own parameter (a slider and a
// field each, with its range and meaning from the table and a button back to
// its default), a switch for each rule variant, a chooser of rule sets when the server lists any, and the
// interventions of the run shown. Values are sent as typed: the server reads
// them as household-run reads --set, --variant and --at, with the engine's own
// parsers, and the page shows its message when it refuses one; so a parameter,
// variant, rule set or intervention kind the engine gains appears here
// without a change to the page.
'use strict';

(function () {
  // A slider's extent: the table's limits where it gives them and they are
  // not far beyond the default; otherwise a span around the default. The
  // field beside it takes any value the model accepts.
  function sliderExtent(p) {
    const initial = Number(p.default);
    let low = p.least === null ? Math.min(0, initial) : p.least;
    let high = p.most;
    const span = Math.max(1, Math.abs(initial)) * 1e3;
    if (high === null || high - low > span) high = Math.max(low + (p.kind === 'whole' ? 10 : 1), initial * 4, initial + 1);
    if (low < initial - span) low = initial - Math.max(1, Math.abs(initial)) * 4;
    const step = p.kind === 'whole' ? 1 : (high - low) / 400;
    return { low, high, step };
  }

  // A slider position as field text: whole numbers as they are, reals with
  // six significant digits (no trail of binary noise).
  function sliderText(p, value) {
    const v = Number(value);
    return p.kind === 'whole' ? String(Math.round(v)) : String(Number(v.toPrecision(6)));
  }

  class Lab {
    // hooks: { post(path, body) -> Promise<state or null>, sliderNames: names the control bar's sliders set }
    constructor(page, hooks) {
      this.page = page;
      this.hooks = hooks;
      // The model's parameters, then the variants' own (each read by one variant only).
      this.parameters = [...(page.model_parameters || []), ...(page.variant_parameters || [])].filter(
        (p) => !hooks.sliderNames.includes(p.name),
      );
      this.edited = new Set(); // parameter and variant names changed since the run began
      this.run = null;
      this.runValues = {}; // the run's value text of each parameter, by name
      this.buildParameters();
      this.buildRules();
      this.buildInterventions();
    }

    buildParameters() {
      const modelHolder = document.getElementById('model-parameters');
      const variantHolder = document.getElementById('variant-parameters');
      variantHolder.hidden = !this.parameters.some((p) => p.variant);
      for (const p of this.parameters) {
        const holder = p.variant ? variantHolder : modelHolder;
        const box = document.createElement('div');
        box.className = 'model-parameter';
        const id = `model-${p.name}`;
        box.innerHTML = `
          <label for="${id}-value"></label>
          <input type="range" id="${id}" tabindex="-1" aria-hidden="true">
          <input type="text" id="${id}-value" inputmode="decimal" spellcheck="false" autocomplete="off"
                 aria-describedby="${id}-note">
          <button type="button" class="reset-default" id="${id}-default">↺</button>
          <small class="description" id="${id}-note"></small>`;
        box.querySelector('label').textContent = p.name;
        box.querySelector('label').title = p.meaning;
        const range = box.querySelector('input[type="range"]');
        const field = box.querySelector('input[type="text"]');
        const back = box.querySelector('button');
        const extent = sliderExtent(p);
        range.min = String(extent.low);
        range.max = String(extent.high);
        range.step = String(extent.step);
        range.value = p.default;
        field.value = p.default;
        back.title = `Back to the default, ${p.default}`;
        back.setAttribute('aria-label', `${p.name}: back to the default, ${p.default}`);
        range.addEventListener('input', () => {
          field.value = sliderText(p, range.value);
          this.edited.add(p.name);
          this.showParameter(p);
        });
        field.addEventListener('input', () => {
          if (Number.isFinite(Number(field.value)) && field.value.trim() !== '') range.value = field.value;
          this.edited.add(p.name);
          this.showParameter(p);
        });
        back.addEventListener('click', () => {
          field.value = p.default;
          range.value = p.default;
          this.edited.add(p.name);
          this.showParameter(p);
        });
        holder.appendChild(box);
        p.box = box;
        this.showParameter(p);
      }
    }

    showParameter(p) {
      const field = document.getElementById(`model-${p.name}-value`);
      const text = field.value.trim();
      const note = document.getElementById(`model-${p.name}-note`);
      const inRun = this.runValues[p.name] ?? p.default;
      let line = `${p.meaning}; ${p.range}; default ${p.default}.`;
      if (p.variant) line += ` Read only with the rule variant ${p.variant} on.`;
      else if (p.read_by === null) line += ' No rule reads it.';
      if (text !== inRun) line += ` ${text || '(empty)'} takes effect at the next Reset (this run has ${inRun}).`;
      note.textContent = line;
      p.box.classList.toggle('changed', text !== p.default);
    }

    buildRules() {
      const sets = this.page.rule_sets || [];
      const chooser = document.getElementById('rule-set');
      chooser.hidden = sets.length === 0;
      const select = document.getElementById('rule-set-choice');
      const none = document.createElement('option');
      none.value = '';
      none.textContent = 'the rules as specified';
      select.appendChild(none);
      for (const set of sets) {
        const option = document.createElement('option');
        option.value = set.name;
        option.textContent = set.name;
        option.title = set.meaning || '';
        select.appendChild(option);
      }
      const holder = document.getElementById('variants');
      for (const v of this.page.variants || []) {
        const label = document.createElement('label');
        label.className = 'variant';
        label.innerHTML = '<input type="checkbox"> <span></span><small></small>';
        const box = label.querySelector('input');
        box.id = `variant-${v.name}`;
        box.value = v.name;
        label.querySelector('span').textContent = v.name;
        // A meaning ends its sentence before the next one starts.
        const meaning = /[.!?]$/.test(v.meaning) ? v.meaning : `${v.meaning}.`;
        label.querySelector('small').textContent = `${meaning} Replaces: ${v.replaces}. Draws: ${v.draws}`.replace(/\.?$/, '.');
        box.addEventListener('change', () => this.edited.add(`variant:${v.name}`));
        holder.appendChild(label);
      }
    }

    buildInterventions() {
      const info = this.page.interventions || { actions: [], help: '' };
      const kinds = document.getElementById('intervention-kinds');
      const list = document.getElementById('intervention-kind-list');
      const option = (text) => {
        const o = document.createElement('option');
        o.value = text;
        kinds.appendChild(o);
      };
      for (const action of info.actions) {
        for (const op of action.operations) option(`${action.name}${op}`);
        const item = document.createElement('li');
        item.textContent = `${action.name} ${action.operations.join(' ')}: ${action.meaning}`;
        list.appendChild(item);
      }
      for (const p of this.page.model_parameters || []) option(`${p.name}=`);
      document.getElementById('intervention-help').textContent = info.help;
      document.getElementById('compare').addEventListener('change', () => this.edited.add('compare'));
      document.getElementById('compare-view').addEventListener('change', (event) => this.hooks.setView(event.target.value));
      document.getElementById('intervene-form').addEventListener('submit', async (event) => {
        event.preventDefault();
        const action = document.getElementById('intervention-action').value.trim();
        const monthText = document.getElementById('intervention-month').value.trim();
        const month = monthText === '' ? null : Number(monthText);
        const state = await this.hooks.post('/api/intervene', { action, month });
        if (state) document.getElementById('intervention-action').value = '';
      });
    }

    // What the next Reset builds beyond the bar's sliders: {set, variants, rule_set, entropy_seed}.
    values() {
      const set = [];
      for (const p of this.parameters) {
        const text = document.getElementById(`model-${p.name}-value`).value.trim();
        if (text !== p.default) set.push(`${p.name}=${text}`);
      }
      const variants = [...document.querySelectorAll('#variants input:checked')].map((box) => box.value);
      const ruleSet = document.getElementById('rule-set-choice').value;
      const body = {
        set,
        variants,
        compare: document.getElementById('compare').checked,
        measures: document.getElementById('measures').checked,
      };
      if (ruleSet) body.rule_set = ruleSet;
      const seed = document.getElementById('entropy-seed').value.trim();
      if (seed) body.entropy_seed = seed;
      return body;
    }

    // A Reset that built `sent` is done: the edits it carried are no longer pending.
    settled() {
      this.edited.clear();
    }

    // The run's state: a new run's values go into every control not changed
    // since; the run's interventions are listed.
    followState(state) {
      if (state.run !== this.run) {
        this.run = state.run;
        this.runValues = {};
        for (const s of state.settings || []) {
          const at = s.indexOf('=');
          this.runValues[s.slice(0, at)] = s.slice(at + 1);
        }
        for (const p of this.parameters) {
          const field = document.getElementById(`model-${p.name}-value`);
          if (!this.edited.has(p.name)) {
            field.value = this.runValues[p.name] ?? p.default;
            document.getElementById(`model-${p.name}`).value = field.value;
          }
          this.showParameter(p);
        }
        if (!this.edited.has('compare')) document.getElementById('compare').checked = Boolean(state.compare);
        if (!this.edited.has('measures')) document.getElementById('measures').checked = Boolean(state.measures);
        for (const box of document.querySelectorAll('#variants input')) {
          if (!this.edited.has(`variant:${box.value}`)) box.checked = (state.variants || []).includes(box.value);
        }
      }
      const list = document.getElementById('intervention-list');
      const texts = state.interventions || [];
      if (list.dataset.texts !== texts.join('\n')) {
        list.dataset.texts = texts.join('\n');
        list.replaceChildren(
          ...texts.map((text) => {
            const item = document.createElement('li');
            item.textContent = text;
            return item;
          }),
        );
      }
    }
  }

  window.HMLab = Lab;
})();
