// The zmr configuration page: one client of the JSON API under /api
// (docs/ui.md). No inline script or style: the page runs under a strict
// Content-Security-Policy.
'use strict';

const state = {
  token: null,
  schema: null,
  channels: [],
  passwords: new Map(),  // channel -> configuration password, for this page only
  found: [],
  editor: null,          // {channel, profile, revision, doc, family}
  netTimer: null,
  scan: [],
  scanSort: {key: 'signal', dir: 'desc'},
  dryRun: null,          // {folder, pending}: the last dry run, which the restore's confirmation names
};

const $ = (id) => document.getElementById(id);

// A new element: attributes (text, on<Event> handlers) and children.
function el(tag, attrs = {}, ...children) {
  const e = document.createElement(tag);
  for (const [k, v] of Object.entries(attrs)) {
    if (v === null || v === undefined || v === false) continue;
    if (k.startsWith('on')) e.addEventListener(k.slice(2), v);
    else if (k === 'text') e.textContent = v;
    else e.setAttribute(k, v === true ? '' : v);
  }
  for (const c of children) if (c !== null && c !== undefined) e.append(c);
  return e;
}

function svg(tag, attrs = {}) {
  const e = document.createElementNS('http://www.w3.org/2000/svg', tag);
  for (const [k, v] of Object.entries(attrs)) e.setAttribute(k, v);
  return e;
}

class ApiFailure extends Error {
  constructor(status, data) {
    super(data && data.error ? data.error : `the request failed (HTTP ${status})`);
    this.status = status;
    this.data = data || {};
  }
}

// One API call; state-changing calls carry the token header (the server
// also checks their Origin).
async function api(method, path, body) {
  const init = {method, headers: {'X-Zmr-Token': state.token || ''}, credentials: 'same-origin'};
  if (body !== undefined) {
    init.headers['Content-Type'] = 'application/json';
    init.body = JSON.stringify(body);
  }
  const res = await fetch(path, init);
  let data = null;
  try { data = await res.json(); } catch (e) { data = null; }
  if (!res.ok) throw new ApiFailure(res.status, data);
  return data;
}

// Calls fn(password) for a channel, asking for the configuration password
// when the device wants one (and again when it was wrong).
async function withPassword(channel, what, fn) {
  for (;;) {
    try {
      return await fn(state.passwords.get(channel) || '');
    } catch (e) {
      if (!(e instanceof ApiFailure) || !e.data.password_required) throw e;
      const had = state.passwords.has(channel);
      const pw = await askPassword(`${what}: ${e.message}${had ? ' (the password given was wrong)' : ''}.`);
      if (pw === null) throw new ApiFailure(401, {error: 'no configuration password given'});
      state.passwords.set(channel, pw);
    }
  }
}

function askPassword(why) {
  return new Promise((resolve) => {
    const dialog = $('password-dialog');
    $('password-why').textContent = why;
    $('password-input').value = '';
    dialog.addEventListener('close', () => {
      const pw = dialog.returnValue === 'ok' ? $('password-input').value : null;
      $('password-input').value = '';
      resolve(pw);
    }, {once: true});
    dialog.showModal();
  });
}

function confirmAction(title, text, action) {
  return new Promise((resolve) => {
    const dialog = $('confirm-dialog');
    $('confirm-title').textContent = title;
    $('confirm-text').textContent = text;
    $('confirm-ok').textContent = action;
    dialog.addEventListener('close', () => resolve(dialog.returnValue === 'ok'), {once: true});
    dialog.returnValue = '';
    dialog.showModal();
  });
}

function banner(text, kind = 'info') {
  const b = $('banner');
  b.textContent = text;
  b.className = `banner ${kind}`;
  b.hidden = !text;
}

function failed(e) { banner(e.message, 'error'); }

// Runs a task with a button disabled and a progress note shown.
async function busy(button, progress, task) {
  if (button) button.disabled = true;
  if (progress) progress.hidden = false;
  document.body.setAttribute('aria-busy', 'true');
  try { return await task(); }
  finally {
    if (button) button.disabled = false;
    if (progress) progress.hidden = true;
    document.body.removeAttribute('aria-busy');
  }
}

function deviceName(d) { return `${d.ean}:${d.serial}`; }

function fillTable(table, rows, emptyNote) {
  const body = table.querySelector('tbody');
  body.replaceChildren(...rows);
  if (emptyNote) emptyNote.hidden = rows.length > 0;
  table.hidden = rows.length === 0 && !!emptyNote;
}

// ---- views ---------------------------------------------------------------------

function show(view) {
  for (const tab of document.querySelectorAll('.tab')) {
    if (tab.dataset.view === view) tab.setAttribute('aria-current', 'page');
    else tab.removeAttribute('aria-current');
  }
  for (const v of document.querySelectorAll('.view')) v.hidden = v.id !== `view-${view}`;
  if (view !== 'network') stopWatching();
  banner('');
  if (view === 'channels' || view === 'editor' || view === 'network') loadChannels().catch(failed);
  if (view === 'backup') loadBackupDevices().catch(failed);
  if (view === 'devices') loadStored().catch(failed);
}

// ---- devices -------------------------------------------------------------------

async function search(event) {
  event.preventDefault();
  const text = $('search-addresses').value.trim();
  const addresses = text ? text.split(/[\s,]+/).filter(Boolean) : undefined;
  banner('');
  await busy($('search-button'), $('search-progress'), async () => {
    try {
      state.found = await api('POST', '/api/discover', addresses ? {addresses} : {});
    } catch (e) { failed(e); return; }
    const rows = state.found.map((d, i) => el('tr', {},
      el('td', {}, d.found ? el('input', {type: 'checkbox', 'aria-label': `store ${deviceName(d)}`, 'data-index': i, onchange: storeChoices}) : ''),
      el('td', {class: 'mono', text: d.ean}), el('td', {text: d.serial}), el('td', {text: d.host_name}),
      el('td', {class: 'mono', text: d.address}), el('td', {text: d.family}),
      el('td', {}, el('span', {class: `badge ${d.found ? 'on' : ''}`, text: d.found ? 'yes' : 'no'})),
      el('td', {}, el('span', {class: `badge ${d.stored ? 'on' : ''}`, text: d.stored ? 'yes' : 'no'})),
      el('td', {text: d.state === null ? '–' : d.state})));
    fillTable($('found-table'), rows, $('found-empty'));
    storeChoices();
  });
}

function storeChoices() {
  const chosen = [...document.querySelectorAll('#found-table input[type=checkbox]:checked')].map((c) => state.found[c.dataset.index]);
  const fields = chosen.map((d, i) => el('div', {class: 'store-device', 'data-ean': d.ean, 'data-serial': d.serial},
    el('strong', {text: `${deviceName(d)} (${d.host_name})`}),
    el('label', {for: `store-pw-${i}`, text: 'Password'}),
    el('input', {id: `store-pw-${i}`, type: 'password', maxlength: 31, autocomplete: 'off', 'data-secret': 'password'}),
    revealButton(`store-pw-${i}`),
    el('label', {for: `store-key-${i}`, text: 'Key'}),
    el('input', {id: `store-key-${i}`, type: 'password', maxlength: 28, autocomplete: 'off', 'data-secret': 'key'}),
    revealButton(`store-key-${i}`)));
  $('store-fields').replaceChildren(...fields);
  $('store-card').hidden = chosen.length === 0;
}

async function store(event) {
  event.preventDefault();
  const add = event.submitter && event.submitter.dataset.add === 'true';
  const devices = [...document.querySelectorAll('#store-fields .store-device')].map((row) => ({
    ean: row.dataset.ean,
    serial: Number(row.dataset.serial),
    password: row.querySelector('[data-secret=password]').value,
    key: row.querySelector('[data-secret=key]').value,
  }));
  try {
    const result = await api('POST', '/api/store', {devices, add});
    for (const input of document.querySelectorAll('#store-fields input')) input.value = '';
    banner(`Stored: ${result.stored.map(deviceName).join(', ') || 'none'}.`, 'ok');
    await loadStored();
  } catch (e) { failed(e); }
}

async function loadStored() {
  const [stored, service] = await Promise.all([api('GET', '/api/stored'), api('GET', '/api/service')]);
  const status = new Map(service.devices.map((s) => [s.device, s]));
  $('service-state').replaceChildren('Helper service ', el('strong', {text: service.service}), ': ',
    el('span', {class: `badge ${service.running ? 'on' : 'off'}`, text: service.running ? 'running' : 'stopped'}));
  const rows = stored.map((d) => {
    const s = status.get(deviceName(d));
    const text = !s || s.state === null ? '–' : `${s.state_name || s.state}${s.start_result ? ` (${s.start_result})` : ''}`;
    return el('tr', {},
      el('td', {class: 'mono', text: d.ean}), el('td', {text: d.serial}), el('td', {text: d.host_name}),
      el('td', {class: 'mono', text: d.address}), el('td', {text: d.family}),
      el('td', {text: d.password ? 'set' : '–'}), el('td', {text: d.key ? 'set' : '–'}), el('td', {text}));
  });
  fillTable($('stored-table'), rows, $('stored-empty'));
}

// ---- channels and profiles ------------------------------------------------------

async function loadChannels() {
  state.channels = await api('GET', '/api/channels');
  const rows = state.channels.map((c) => el('tr', {},
    el('td', {text: c.channel}), el('td', {class: 'mono', text: c.ean}), el('td', {text: c.serial ?? '–'}),
    el('td', {text: c.family}), el('td', {text: c.host_name ?? '–'}),
    el('td', {}, el('div', {class: 'actions'},
      el('button', {type: 'button', class: 'small', text: 'Profiles', onclick: () => loadProfiles(c.channel).catch(failed)})))));
  fillTable($('channel-table'), rows);
  for (const id of ['editor-channel', 'net-channel']) {
    const select = $(id);
    const keep = select.value;
    select.replaceChildren(...state.channels.map((c) =>
      el('option', {value: c.channel, text: `${c.channel} – ${c.host_name ?? c.ean} (${c.family})`})));
    if (keep !== '' && state.channels.some((c) => String(c.channel) === keep)) select.value = keep;
  }
  if (!$('editor-profile').options.length) await fillProfileChoice().catch(() => {});
}

function channelLabel(channel) {
  const c = state.channels.find((x) => x.channel === channel);
  return c && c.host_name ? `channel ${channel} (${c.host_name})` : `channel ${channel}`;
}

async function loadProfiles(channel) {
  const info = await api('GET', `/api/channels/${channel}/profiles`);
  $('profiles-title').textContent = `Profiles of ${channelLabel(channel)}`;
  const rows = info.profiles.map((p) => {
    const name = p.empty ? '(empty)' : p.name;
    const net = p.network || {};
    return el('tr', {class: p.active ? 'active-profile' : null, 'data-profile': p.profile},
      el('td', {text: p.profile}), el('td', {text: name}), el('td', {text: net.ssid ?? '–'}),
      el('td', {text: net.address_type ?? '–'}), el('td', {text: net.device_name ?? '–'}),
      el('td', {}, p.active ? el('span', {class: 'badge active', text: 'active'}) : ''),
      el('td', {}, el('div', {class: 'actions'},
        el('button', {type: 'button', class: 'small', text: 'Edit', disabled: p.empty,
          onclick: () => openInEditor(channel, p.profile)}),
        el('button', {type: 'button', class: 'small', text: 'Make active', disabled: p.active || p.empty,
          onclick: () => makeActive(channel, p.profile)}),
        el('button', {type: 'button', class: 'small', text: 'Clear', disabled: p.empty,
          onclick: () => clearProfile(channel, p.profile, name)}))));
  });
  fillTable($('profile-table'), rows);
  $('profiles-card').hidden = false;
  return info;
}

async function makeActive(channel, profile) {
  try {
    await api('POST', `/api/channels/${channel}/active`, {profile});
    banner(`Profile ${profile} is now the active profile of ${channelLabel(channel)}.`, 'ok');
    await loadProfiles(channel);
  } catch (e) { failed(e); }
}

async function clearProfile(channel, profile, name) {
  const sure = await confirmAction(`Clear profile ${profile} “${name}”?`,
    `Profile ${profile} “${name}” of ${channelLabel(channel)} will be emptied. Its settings cannot be brought back.`,
    `Clear profile ${profile}`);
  if (!sure) return;
  try {
    await withPassword(channel, `Clearing profile ${profile}`, (password) =>
      api('POST', `/api/channels/${channel}/clear`, {profile, password}));
    banner(`Profile ${profile} “${name}” of ${channelLabel(channel)} was cleared.`, 'ok');
    await loadProfiles(channel);
  } catch (e) { failed(e); }
}

// ---- profile editor ----------------------------------------------------------------

async function fillProfileChoice() {
  const channel = Number($('editor-channel').value);
  const info = await api('GET', `/api/channels/${channel}/profiles`);
  $('editor-profile').replaceChildren(...info.profiles.map((p) =>
    el('option', {value: p.profile, text: `${p.profile} – ${p.empty ? '(empty)' : p.name}${p.active ? ' (active)' : ''}`})));
  $('editor-profile').value = String(info.active_profile);
}

async function openInEditor(channel, profile) {
  show('editor');
  await loadChannels().catch(failed);
  $('editor-channel').value = String(channel);
  await fillProfileChoice().catch(failed);
  $('editor-profile').value = String(profile);
  await readProfile();
}

async function readProfile(event) {
  if (event) event.preventDefault();
  const channel = Number($('editor-channel').value);
  const profile = Number($('editor-profile').value);
  clearProblems();
  try {
    const doc = await withPassword(channel, `Reading profile ${profile}`, (password) =>
      api('POST', `/api/channels/${channel}/document`, {profile, password}));
    state.editor = {channel, profile, revision: doc.revision, family: doc.family};
    $('raw-text').value = doc.xml;
    $('editor-source').textContent = `Profile ${profile} of ${channelLabel(channel)}, a ${doc.family} device, read at ${new Date().toLocaleTimeString()}.`;
    $('editor-card').hidden = false;
    setMode('form');
    banner('');
  } catch (e) { failed(e); }
}

function parseXml(text) {
  const doc = new DOMParser().parseFromString(text, 'application/xml');
  const error = doc.querySelector('parsererror');
  if (error) throw new Error(`The XML text is not well-formed: ${error.textContent.split('\n')[0]}`);
  return doc;
}

// The element a section stands for: a child of the root, or of its parent section.
function sectionElement(doc, section) {
  const root = doc.documentElement;
  const parent = section.parent ? [...root.children].find((c) => c.tagName === section.parent) : root;
  return parent ? [...parent.children].find((c) => c.tagName === section.element) : undefined;
}

function revealButton(inputId) {
  return el('button', {type: 'button', class: 'reveal small', 'data-for': inputId, 'aria-pressed': 'false',
    'aria-label': 'Show the value', text: 'Show'});
}

function toggleReveal(button) {
  const input = $(button.dataset.for);
  const shown = input.type === 'password';
  input.type = shown ? 'text' : 'password';
  button.setAttribute('aria-pressed', String(shown));
  button.textContent = shown ? 'Hide' : 'Show';
}

function control(field, value, id) {
  const common = {id, 'data-attribute': field.name, name: field.name};
  if (field.kind === 'choice') {
    const choices = field.choices.includes(value) ? field.choices : [value, ...field.choices];
    const select = el('select', common, ...choices.map((c) => el('option', {value: c, text: c})));
    select.value = value;
    return [select];
  }
  if (field.kind === 'number' && /^[0-9]+$/.test(value))
    return [el('input', {...common, type: 'number', min: 0, step: 1, value, inputmode: 'numeric'})];
  if (field.kind === 'secret')
    return [el('input', {...common, type: 'password', value, autocomplete: 'off', spellcheck: 'false',
      maxlength: field.max_length ?? null}), revealButton(id)];
  return [el('input', {...common, type: 'text', value, spellcheck: 'false', maxlength: field.max_length ?? null,
    inputmode: field.kind === 'address' || field.kind === 'number' ? 'decimal' : null})];
}

function buildForm(text) {
  const doc = parseXml(text);
  const form = $('editor-form');
  const sets = [];
  let n = 0;
  for (const section of state.schema.sections) {
    const element = sectionElement(doc, section);
    if (!element) continue;
    const known = new Set(section.fields.map((f) => f.name));
    // Values the form has no field for keep a plain text field.
    const fields = [...section.fields.filter((f) => element.hasAttribute(f.name)),
      ...[...element.attributes].filter((a) => !known.has(a.name)).map((a) => ({name: a.name, label: a.name, kind: 'text'}))];
    if (!fields.length) continue;
    const set = el('fieldset', {'data-element': section.element}, el('legend', {text: section.title}));
    for (const field of fields) {
      const id = `f${n++}`;
      set.append(el('div', {class: 'field'},
        el('label', {for: id, text: field.label}),
        el('div', {class: 'control'}, ...control(field, element.getAttribute(field.name), id)),
        el('div', {class: 'error', id: `${id}-error`, hidden: true})));
    }
    sets.push(set);
  }
  form.replaceChildren(...sets);
}

// The document with the form's values, as the device writes it: ISO-8859-1.
function formToXml() {
  const doc = parseXml($('raw-text').value);
  for (const set of document.querySelectorAll('#editor-form fieldset')) {
    const section = state.schema.sections.find((s) => s.element === set.dataset.element);
    const element = sectionElement(doc, section);
    for (const input of set.querySelectorAll('[data-attribute]')) element.setAttribute(input.dataset.attribute, input.value);
  }
  const body = new XMLSerializer().serializeToString(doc.documentElement);
  return `<?xml version="1.0" encoding="ISO-8859-1"?>\n${body}\n`;
}

function currentXml() {
  return $('editor-form').hidden ? $('raw-text').value : formToXml();
}

function setMode(mode) {
  clearProblems();
  try {
    if (mode === 'form') buildForm(currentMode() === 'raw' || !$('editor-form').children.length ? $('raw-text').value : formToXml());
    else $('raw-text').value = formToXml();
  } catch (e) {
    showProblem({message: e.message});
    mode = 'raw';
  }
  $('editor-form').hidden = mode !== 'form';
  $('editor-raw').hidden = mode !== 'raw';
  $('mode-form').setAttribute('aria-pressed', String(mode === 'form'));
  $('mode-raw').setAttribute('aria-pressed', String(mode === 'raw'));
}

function currentMode() { return $('editor-form').hidden ? 'raw' : 'form'; }

function clearProblems() {
  $('editor-problem').hidden = true;
  $('editor-problem').replaceChildren();
  for (const e of document.querySelectorAll('#editor-form .error')) { e.hidden = true; e.textContent = ''; }
  for (const e of document.querySelectorAll('#editor-form [aria-invalid]')) { e.removeAttribute('aria-invalid'); e.removeAttribute('aria-describedby'); }
  for (const e of document.querySelectorAll('#editor-form .has-problem')) e.classList.remove('has-problem');
}

// Shows the converter's error at the field it names, else at its section,
// else above the form.
function showProblem(problem, extra) {
  clearProblems();
  let placed = false;
  if (currentMode() === 'form' && problem.element) {
    const set = document.querySelector(`#editor-form fieldset[data-element="${CSS.escape(problem.element)}"]`);
    if (set) {
      set.classList.add('has-problem');
      const input = problem.attribute && set.querySelector(`[data-attribute="${CSS.escape(problem.attribute)}"]`);
      if (input) {
        const note = $(`${input.id}-error`);
        // The form has no lines: the converter's words without its place.
        note.textContent = problem.message.replace(/^Error in XML element '[^']*'( on line \d+)?:\s*/, '');
        note.hidden = false;
        input.setAttribute('aria-invalid', 'true');
        input.setAttribute('aria-describedby', note.id);
        input.focus();
        input.scrollIntoView({block: 'center'});
        placed = true;
      }
    }
  }
  const box = $('editor-problem');
  if (!placed || extra) {
    box.replaceChildren(placed ? '' : problem.message, extra || '');
    box.hidden = false;
  }
}

async function checkDocument() {
  if (!state.editor) return;
  let xml;
  try { xml = currentXml(); } catch (e) { showProblem({message: e.message}); return; }
  try {
    const result = await api('POST', '/api/check', {channel: state.editor.channel, xml});
    if (result.ok) { clearProblems(); banner('The document is valid for this device.', 'ok'); }
    else { banner(''); showProblem(result.problem); }
  } catch (e) { failed(e); }
}

async function writeDocument() {
  if (!state.editor) return;
  let xml;
  try { xml = currentXml(); } catch (e) { showProblem({message: e.message}); return; }
  const {channel, profile, revision} = state.editor;
  try {
    const result = await withPassword(channel, `Writing profile ${profile}`, (password) =>
      api('POST', `/api/channels/${channel}/write`, {profile, password, xml, revision}));
    state.editor.revision = result.revision;
    clearProblems();
    banner(`Written to profile ${profile} of ${channelLabel(channel)}.`, 'ok');
  } catch (e) {
    if (e.data && e.data.problem) { banner(''); showProblem(e.data.problem); }
    else if (e.data && e.data.conflict) {
      banner('');
      showProblem({message: e.message},
        el('button', {type: 'button', text: 'Read it again', onclick: () => readProfile()}));
    } else failed(e);
  }
}

// ---- network and WLAN ---------------------------------------------------------------

function stopWatching() {
  if (state.netTimer) clearInterval(state.netTimer);
  state.netTimer = null;
  $('net-progress').hidden = true;
  $('net-stop').disabled = true;
  $('net-start').disabled = false;
}

async function refreshNet() {
  const channel = Number($('net-channel').value);
  try {
    const n = await withPassword(channel, 'Reading the network state', (password) =>
      api('POST', `/api/channels/${channel}/net`, {password}));
    const facts = [['Address', n.address], ['Netmask', n.netmask], ['Gateway', n.gateway], ['MAC', n.mac],
      ['Host name', n.host_name], ['Connection state', n.state], ['Values 3–7', [n.value3, n.value4, n.value5, n.value6, n.value7].join(' ')]];
    $('net-info').replaceChildren(...facts.flatMap(([k, v]) => [el('dt', {text: k}), el('dd', {text: String(v)})]));
    drawChart(n.rssi, n.rtt);
  } catch (e) {
    stopWatching();
    failed(e);
  }
}

function drawChart(rssi, rtt) {
  const chart = $('net-chart');
  const W = 480, H = 200, L = 40, R = 40, T = 12, B = 24;
  chart.replaceChildren();
  for (let i = 0; i <= 4; i++) {
    const y = T + (H - T - B) * i / 4;
    chart.append(svg('line', {x1: L, x2: W - R, y1: y, y2: y, class: 'grid-line'}));
    const label = svg('text', {x: L - 6, y: y + 4, 'text-anchor': 'end', class: 'axis'});
    label.textContent = String(-20 - 20 * i);
    chart.append(label);
  }
  const rttMax = Math.max(10, ...rtt);
  for (const [y, text] of [[T + 4, `${rttMax} ms`], [H - B + 4, '0 ms']]) {
    const label = svg('text', {x: W - R + 6, y, class: 'axis'});
    label.textContent = text;
    chart.append(label);
  }
  const count = Math.max(rssi.length, rtt.length, 2);
  const x = (i) => L + (W - L - R) * i / (count - 1);
  const line = (values, y, cls) => {
    if (!values.length) return;
    chart.append(svg('polyline', {class: `line ${cls}`, points: values.map((v, i) => `${x(i)},${y(v)}`).join(' ')}));
  };
  line(rssi, (v) => T + (H - T - B) * Math.min(1, Math.max(0, (-20 - v) / 80)), 'rssi');
  line(rtt, (v) => H - B - (H - T - B) * Math.min(1, v / rttMax), 'rtt');
}

function watch(event) {
  event.preventDefault();
  stopWatching();
  banner('');
  $('net-start').disabled = true;
  $('net-stop').disabled = false;
  $('net-progress').hidden = false;
  refreshNet();
  state.netTimer = setInterval(refreshNet, 2000);
}

function signalBars(signal) {
  const lit = signal >= -55 ? 4 : signal >= -67 ? 3 : signal >= -75 ? 2 : signal >= -85 ? 1 : 0;
  return el('span', {class: 'bars', 'aria-hidden': 'true'}, ...[0, 1, 2, 3].map((i) => el('i', {class: i < lit ? 'lit' : null})));
}

function renderScan() {
  const {key, dir} = state.scanSort;
  const sorted = [...state.scan].sort((a, b) => {
    const x = a[key], y = b[key];
    const c = typeof x === 'number' ? x - y : String(x).localeCompare(String(y));
    return dir === 'asc' ? c : -c;
  });
  for (const b of document.querySelectorAll('#scan-table th button'))
    if (b.dataset.sort === key) b.dataset.dir = dir; else delete b.dataset.dir;
  for (const th of document.querySelectorAll('#scan-table th'))
    th.setAttribute('aria-sort', th.querySelector('button').dataset.sort === key ? (dir === 'asc' ? 'ascending' : 'descending') : 'none');
  $('scan-table').querySelector('tbody').replaceChildren(...sorted.map((n) => el('tr', {},
    el('td', {text: n.ssid || '(hidden)'}), el('td', {class: 'mono', text: n.mac}), el('td', {text: n.security}),
    el('td', {}, signalBars(n.signal), `${n.signal}`))));
  $('scan-table').hidden = false;
}

async function scan(event) {
  event.preventDefault();
  const channel = Number($('net-channel').value);
  banner('');
  await busy($('scan-button'), $('scan-progress'), async () => {
    try {
      state.scan = await withPassword(channel, 'Scanning', (password) =>
        api('POST', `/api/channels/${channel}/scan`, {password}));
      renderScan();
      if (!state.scan.length) banner('The device found no WLAN networks.');
    } catch (e) { failed(e); }
  });
}

function sortScan(event) {
  const button = event.target.closest('button[data-sort]');
  if (!button) return;
  const key = button.dataset.sort;
  state.scanSort = {key, dir: state.scanSort.key === key && state.scanSort.dir === 'asc' ? 'desc' : 'asc'};
  renderScan();
}

// ---- keys ------------------------------------------------------------------------------

async function wep(event) {
  event.preventDefault();
  try {
    const k = await api('POST', '/api/keys/wep', {passphrase: $('wep-passphrase').value});
    $('wep-keys').replaceChildren(...['key1', 'key2', 'key3', 'key4', 'key104'].flatMap((name) =>
      [el('dt', {text: name === 'key104' ? '104-bit key' : `40-bit key ${name.slice(3)}`}), el('dd', {text: k[name]})]));
    banner('');
  } catch (e) { failed(e); }
}

async function wpa(event) {
  event.preventDefault();
  try {
    const k = await api('POST', '/api/keys/wpa', {ssid: $('wpa-ssid').value, passphrase: $('wpa-passphrase').value});
    $('wpa-key').replaceChildren(el('dt', {text: 'SSID'}), el('dd', {text: k.ssid}), el('dt', {text: 'Pre-shared key'}), el('dd', {text: k.psk}));
    banner('');
  } catch (e) { failed(e); }
}

// ---- backup and restore ------------------------------------------------------------------

// The devices behind the channels, each with a masked field for its
// configuration password (kept across visits of the view while the page lives).
async function loadBackupDevices() {
  await loadChannels();
  const kept = new Map([...document.querySelectorAll('#backup-devices [data-device]')].map((row) => [row.dataset.device, {
    password: row.querySelector('[data-secret=password]').value,
    chosen: row.querySelector('input[type=checkbox]').checked,
  }]));
  const rows = state.channels.filter((c) => c.serial !== null).map((c, i) => {
    const device = deviceName(c);
    const was = kept.get(device) || {password: '', chosen: true};
    const id = `backup-pw-${i}`;
    return el('tr', {'data-device': device, 'data-channel': c.channel},
      el('td', {}, el('input', {type: 'checkbox', checked: was.chosen, 'aria-label': `back up ${device}`})),
      el('td', {text: c.channel}), el('td', {class: 'mono', text: device}), el('td', {text: c.family}),
      el('td', {text: c.host_name ?? '–'}),
      el('td', {}, el('div', {class: 'pw-cell'},
        el('label', {for: id, class: 'sr', text: `Configuration password of ${device}`}),
        el('input', {id, type: 'password', maxlength: 31, autocomplete: 'off', 'data-secret': 'password', value: was.password}),
        revealButton(id))));
  });
  fillTable($('backup-devices'), rows);
}

// {"EAN:SERIAL": password} of the fields filled in.
function devicePasswords() {
  const passwords = {};
  for (const row of document.querySelectorAll('#backup-devices [data-device]')) {
    const value = row.querySelector('[data-secret=password]').value;
    if (value) passwords[row.dataset.device] = value;
  }
  return passwords;
}

// Marks the password field of each device whose password was missing or wrong.
function markPasswords(devices) {
  const refused = new Set(devices.filter((d) => d.password_required).map(deviceName));
  for (const row of document.querySelectorAll('#backup-devices [data-device]')) {
    const input = row.querySelector('[data-secret=password]');
    if (refused.has(row.dataset.device)) input.setAttribute('aria-invalid', 'true');
    else input.removeAttribute('aria-invalid');
  }
  return refused.size;
}

function outcome(ok, text, reason) {
  return el('td', {}, el('span', {class: `badge ${ok ? 'on' : 'off'}`, text}), reason ? el('div', {class: 'reason', text: reason}) : null);
}

async function runBackup(event) {
  event.preventDefault();
  const folder = $('backup-folder').value.trim();
  const rows = [...document.querySelectorAll('#backup-devices [data-device]')];
  const channels = rows.filter((r) => r.querySelector('input[type=checkbox]').checked).map((r) => Number(r.dataset.channel));
  if (!channels.length) { banner('Choose at least one device to back up.', 'error'); return; }
  banner('');
  await busy($('backup-button'), $('backup-progress'), async () => {
    let result;
    try {
      result = await api('POST', '/api/backup', {folder, channels: channels.length === rows.length ? null : channels, passwords: devicePasswords()});
    } catch (e) {
      failed(e);
      if (!e.data || !e.data.devices) return;
      result = e.data;
    }
    const refused = markPasswords(result.devices);
    fillTable($('backup-result'), result.devices.map((d) => el('tr', {},
      el('td', {class: 'mono', text: d.ean ? deviceName(d) : '–'}), el('td', {text: d.channel}),
      outcome(d.state === 'ok', d.state === 'ok' ? 'saved' : 'failed', d.error),
      el('td', {text: d.state === 'ok' ? `${d.profiles} (${d.configured} configured)` : '–'}))));
    $('backup-result').hidden = false;
    const bad = result.devices.filter((d) => d.state !== 'ok').length;
    if (result.error) return;
    $('restore-folder').value = result.folder;
    if (bad) banner(`${bad} of ${result.devices.length} devices failed${refused ? ' (check the marked passwords)' : ''}; the others are backed up in ${result.folder}.`, 'error');
    else banner(`Backed up ${result.devices.length} device${result.devices.length > 1 ? 's' : ''} into ${result.folder}.`, 'ok');
  });
}

function changeText(c) {
  const where = c.attribute ? `${c.element} ${c.attribute}` : c.element;
  if (c.secret) return `${where}: ${c.change} (secret)`;
  if (c.change === 'added') return `${where}: added ${JSON.stringify(c.new)}`;
  if (c.change === 'removed') return `${where}: removed (was ${JSON.stringify(c.old)})`;
  return `${where}: ${JSON.stringify(c.old)} → ${JSON.stringify(c.new)}`;
}

const kStateWords = {changed: 'changed', unchanged: 'unchanged', missing: 'behind no channel now', failed: 'cannot be compared'};

// The profiles a dry run says a restore would write, per device.
function pendingChanges(devices) {
  return devices.filter((d) => d.state === 'changed').map((d) => ({
    device: `${deviceName(d)} (channel ${d.channel})`,
    profiles: d.profiles.filter((p) => p.state !== 'unchanged').map((p) => p.profile),
    active: d.active_profile && d.active_profile.old !== d.active_profile.new ? d.active_profile.new : null,
  }));
}

function showDiffs(result, title) {
  $('restore-result').hidden = true;
  $('restore-title').textContent = title;
  $('restore-title').hidden = false;
  const blocks = result.devices.map((d) => {
    const state = kStateWords[d.state] || d.state;
    const kind = d.state === 'unchanged' ? 'on' : d.state === 'changed' ? 'warn' : 'off';
    const items = (d.profiles || []).filter((p) => p.state !== 'unchanged').map((p) => el('li', {},
      el('strong', {text: `Profile ${p.profile}`}),
      p.state === 'changed' ? el('ul', {}, ...p.changes.map((c) => el('li', {class: 'mono', text: changeText(c)})))
        : ` ${p.state === 'configured' ? 'empty → configured' : 'configured → empty'}`));
    if (d.active_profile && d.active_profile.old !== d.active_profile.new)
      items.push(el('li', {text: `Active profile: ${d.active_profile.old} → ${d.active_profile.new}`}));
    return el('div', {class: 'device-diff', 'data-device': deviceName(d), 'data-state': d.state},
      el('h4', {}, el('span', {class: 'mono', text: deviceName(d)}), d.channel === null ? '' : `channel ${d.channel}`,
        el('span', {class: `badge ${kind}`, text: state})),
      d.error ? el('div', {class: 'reason', text: d.error}) : null,
      items.length ? el('ul', {}, ...items) : null);
  });
  for (const p of result.problems || []) blocks.push(el('div', {class: 'device-diff reason', text: p}));
  $('diff-result').replaceChildren(...blocks);
  markPasswords(result.devices);
}

async function compareBackup(event) {
  event.preventDefault();
  const dryRun = event.submitter && event.submitter.dataset.action === 'dry-run';
  const folder = $('restore-folder').value.trim();
  state.dryRun = null;
  $('restore-button').disabled = true;
  banner('');
  await busy(event.submitter, $('restore-progress'), async () => {
    try {
      const body = {folder, passwords: devicePasswords()};
      const result = dryRun ? await api('POST', '/api/restore', {...body, dry_run: true}) : await api('POST', '/api/diff', body);
      showDiffs(result, dryRun ? 'What a restore would change (now → backup)' : 'How the devices changed since the backup (backup → now)');
      if (dryRun) {
        const pending = pendingChanges(result.devices);
        state.dryRun = {folder, pending};
        if (!pending.length) banner('The devices hold what the backup holds: a restore would write nothing.', 'ok');
      }
      if (result.devices.some((d) => d.state === 'failed') || (result.problems || []).length)
        banner('Not every device could be compared: see below.', 'error');
    } catch (e) { failed(e); $('diff-result').replaceChildren(); }
  });
  $('restore-button').disabled = state.dryRun === null || state.dryRun.pending.length === 0;
}

async function runRestore() {
  const plan = state.dryRun;
  if (!plan || plan.folder !== $('restore-folder').value.trim()) {
    banner('Run the dry run for this folder first.', 'error');
    return;
  }
  const lines = plan.pending.map((p) => `• ${p.device}: ${p.profiles.length ? `profile${p.profiles.length > 1 ? 's' : ''} ${p.profiles.join(', ')}` : 'no profile'}${p.active !== null ? `; active profile ${p.active}` : ''}`);
  const count = plan.pending.length;
  const sure = await confirmAction(`Restore ${count} device${count > 1 ? 's' : ''} from the backup?`,
    `These will be overwritten with what ${plan.folder} holds:\n${lines.join('\n')}`, 'Restore');
  if (!sure) return;
  banner('');
  await busy($('restore-button'), $('restore-progress'), async () => {
    try {
      const result = await api('POST', '/api/restore', {folder: plan.folder, passwords: devicePasswords()});
      const list = (n) => (n.length ? [...n].sort((a, b) => a - b).join(', ') : '–');
      $('diff-result').replaceChildren(...(result.problems || []).map((p) => el('div', {class: 'device-diff reason', text: p})));
      $('restore-title').textContent = 'What the restore did';
      fillTable($('restore-result'), result.devices.map((d) => el('tr', {'data-device': deviceName(d)},
        el('td', {class: 'mono', text: deviceName(d)}), el('td', {text: d.channel}),
        el('td', {text: list(d.written)}), el('td', {text: list(d.unchanged)}), el('td', {text: list(d.not_written)}),
        el('td', {text: d.active_profile}),
        outcome(!d.error, d.error ? 'failed' : d.written.length ? 'written' : 'unchanged', d.error))));
      $('restore-result').hidden = false;
      markPasswords(result.devices);
      state.dryRun = null;
      const bad = result.devices.filter((d) => d.error).length + (result.problems || []).length;
      if (bad) banner('Not everything was restored; fix what is marked and restore again to finish.', 'error');
      else banner(`Restored from ${plan.folder}.`, 'ok');
    } catch (e) { failed(e); }
  });
  // A new restore needs a new dry run.
  $('restore-button').disabled = state.dryRun === null;
}

// ---- start -----------------------------------------------------------------------------

async function start() {
  for (const tab of document.querySelectorAll('.tab')) tab.addEventListener('click', () => show(tab.dataset.view));
  document.addEventListener('click', (event) => {
    const button = event.target.closest('button.reveal');
    if (button) toggleReveal(button);
  });
  $('search-form').addEventListener('submit', search);
  $('store-form').addEventListener('submit', store);
  $('stored-refresh').addEventListener('click', () => loadStored().catch(failed));
  $('editor-pick').addEventListener('submit', readProfile);
  $('editor-channel').addEventListener('change', () => fillProfileChoice().catch(failed));
  $('mode-form').addEventListener('click', () => setMode('form'));
  $('mode-raw').addEventListener('click', () => setMode('raw'));
  $('editor-check').addEventListener('click', checkDocument);
  $('editor-write').addEventListener('click', writeDocument);
  $('net-pick').addEventListener('submit', watch);
  $('net-stop').addEventListener('click', stopWatching);
  $('scan-form').addEventListener('submit', scan);
  $('scan-table').querySelector('thead').addEventListener('click', sortScan);
  $('wep-form').addEventListener('submit', wep);
  $('wpa-form').addEventListener('submit', wpa);
  $('backup-form').addEventListener('submit', runBackup);
  $('restore-form').addEventListener('submit', compareBackup);
  $('restore-button').addEventListener('click', runRestore);
  try {
    const session = await api('GET', '/api/session');
    state.token = session.token;
    $('version').textContent = session.version;
    state.schema = await api('GET', '/api/schema');
    await loadStored();
  } catch (e) { failed(e); }
  document.body.dataset.ready = 'true';
}

start();
