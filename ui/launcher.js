// The launcher page: opens, creates and imports projects, lists cloud and recent projects,
// checks for updates and keeps the native menu in step with its buttons. It reaches the shell
// only through window.kavlo, which the shell defines before this script runs.
'use strict';

(() => {
  const kavlo = window.kavlo;

  const RECENT_KEY = 'recentUfos';
  const RECENT_LIMIT = 10;
  const STAGING_NAME = 'kavlo Staging';
  const IMPORT_EXTENSIONS = ['otf', 'ttf', 'woff', 'woff2', 'glyphs', 'glyphspackage', 'zip'];
  const ACCESS_LABELS = new Map([
    ['owner', 'Owner'],
    ['edit', 'Can edit'],
    ['view', 'View only'],
  ]);

  // Menu labels performed by clicking a button of this page, in the order they are reported.
  const MENU_BUTTONS = [
    ['Open Cloud Project…', 'open-cloud'],
    ['Open Project…', 'open-project'],
    ['New UFO…', 'new-project'],
    ['Import Font…', 'import-project'],
    ['Check for Updates…', 'check-updates'],
    ['Install and Restart…', 'install-update'],
  ];
  const OPEN_RECENT = 'Open Recent…';
  // How the shell refuses to open a path where nothing is any more.
  const PROJECT_GONE = 'The project no longer exists at ';
  const NEW_WINDOW = 'New Window';

  const byId = (id) => document.getElementById(id);
  const status = byId('status');
  const dismissButton = byId('dismiss-status');
  const forgetButton = byId('forget-recent');
  const cloudSection = byId('cloud-projects');
  const cloudStatus = byId('cloud-status');
  const cloudList = byId('cloud-list');
  const cloudAccount = byId('cloud-account');
  const cloudAccountName = byId('cloud-account-name');
  const signOutButton = byId('cloud-sign-out');
  const recentSection = byId('recent-projects');
  const recentList = byId('recent-list');
  const charset = byId('charset');
  const openCloudButton = byId('open-cloud');
  const checkButton = byId('check-updates');
  const installButton = byId('install-update');
  const updateStatus = byId('update-status');

  let launchAttempt = 0;
  let openingCloud = false;
  let lastCloudRow = null;
  let offeredVersion = null;
  let lastMenuSnapshot = '';
  let forgettable = null; // the recent path that the shown error offers to remove

  const invoke = (command, args = {}) => kavlo.invoke(command, args);

  function errorText(error) {
    return error instanceof Error ? error.message : String(error);
  }

  // The status stands at the top of the page and stays in view while it scrolls; an error
  // stays until it is dismissed or the next action replaces it.
  function setStatus(text, { error = false, forget = null } = {}) {
    status.textContent = text;
    status.classList.toggle('error', error);
    dismissButton.hidden = !error;
    forgettable = error ? forget : null;
    forgetButton.hidden = forgettable === null;
  }

  function showError(error) {
    setStatus(errorText(error), { error: true });
  }

  // The last path component; separators of both kinds count, trailing ones are ignored.
  function lastComponent(path) {
    const parts = path.split(/[/\\]/).filter((part) => part !== '');
    return parts.length ? parts[parts.length - 1] : '';
  }

  function withoutExtension(name) {
    const dot = name.lastIndexOf('.');
    return dot > 0 ? name.slice(0, dot) : name;
  }

  function projectButton(title, detail, onClick) {
    const button = document.createElement('button');
    button.className = 'recent-project';
    const strong = document.createElement('strong');
    strong.textContent = title;
    const small = document.createElement('small');
    small.textContent = detail;
    button.append(strong, small);
    button.addEventListener('click', onClick);
    return button;
  }

  // ---- Launching projects ----

  // Only the newest attempt may report back: a slow open that finishes after the user has
  // started another one must neither overwrite its status nor enter the recent list.
  async function launch(path, options = {}) {
    if (!path) return;
    const attempt = ++launchAttempt;
    setStatus('Opening the local editor…');
    const args = { project: path };
    for (const key of ['charset', 'source', 'destination']) {
      if (options[key] !== undefined) args[key] = options[key];
    }
    try {
      await invoke('open_project', args);
      if (attempt !== launchAttempt) return;
      addRecent(path);
      setStatus('');
    } catch (error) {
      if (attempt !== launchAttempt) return;
      const text = errorText(error);
      const gone = text.startsWith(PROJECT_GONE) && readRecent().includes(path);
      setStatus(text, { error: true, forget: gone ? path : null });
    }
  }

  async function createAt(path, options) {
    if (!path) return;
    const destination = await invoke('project_destination', { project: path });
    await launch(path, { ...options, destination });
  }

  async function openProject() {
    const path = await invoke('pick_project');
    await launch(path);
  }

  // A path from the command line or a file manager's "Open With" is taken as a picked one.
  async function openGiven(path) {
    await launch(await invoke('pick_project', { path }));
  }

  async function newProject() {
    const path = await kavlo.dialog.save({ title: 'Create UFO', defaultPath: 'NewFamily.ufo' });
    if (path) await createAt(path, { charset: charset.value || 'basic-latin' });
  }

  async function importFont() {
    const source = await kavlo.dialog.open({
      title: 'Import Font',
      directory: false,
      multiple: false,
      filters: [{ name: 'Font', extensions: IMPORT_EXTENSIONS }],
    });
    if (!source) return;
    const baseName = withoutExtension(lastComponent(source));
    const kind = await invoke('import_kind', { source });
    if (kind === 'family') {
      const folder = await kavlo.dialog.save({
        title: 'Import into a new family folder',
        defaultPath: baseName,
      });
      if (!folder) return;
      const name = lastComponent(folder);
      await launch(folder + '/' + name + '.designspace', { source });
    } else {
      const path = await kavlo.dialog.save({
        title: 'Save imported UFO',
        defaultPath: baseName + '.ufo',
      });
      await createAt(path, { source });
    }
  }

  async function loadCharsets() {
    try {
      const sets = await invoke('project_charsets');
      for (const [identifier, title] of sets) {
        if (identifier !== 'basic-latin') charset.add(new Option(title, identifier));
      }
    } catch (error) {
      setStatus('Could not load character sets: ' + errorText(error), { error: true });
    }
  }

  // ---- Cloud projects ----

  async function listCloudProjects() {
    if (openCloudButton.disabled) return;
    openCloudButton.disabled = true;
    cloudSection.hidden = false;
    openCloudButton.setAttribute('aria-expanded', 'true');
    cloudSection.focus();
    cloudList.replaceChildren();
    cloudAccount.hidden = true;
    cloudStatus.textContent = 'Loading projects. Confirm in your browser if prompted…';
    try {
      const rows = (await invoke('cloud_projects')).map(cloudRow);
      cloudList.replaceChildren(...rows);
      cloudStatus.textContent = rows.length ? '' : 'No cloud projects yet.';
      if (rows.length) rows[0].focus();
      await showCloudAccount();
    } catch (error) {
      cloudStatus.textContent = errorText(error);
    } finally {
      openCloudButton.disabled = false;
    }
  }

  // Whoever answered the browser's sign-in decides the account, so the user is shown which one
  // it is and can end it. The list has loaded, so someone is signed in even when the cloud
  // cannot say who.
  async function showCloudAccount() {
    let text;
    try {
      const name = await invoke('cloud_account');
      if (name === null) return;
      text = name ? 'Signed in as ' + name + '.' : 'Signed in.';
    } catch (error) {
      text = errorText(error);
    }
    cloudAccountName.textContent = text;
    cloudAccount.hidden = false;
  }

  async function signOut() {
    signOutButton.disabled = true;
    cloudList.replaceChildren();
    cloudAccount.hidden = true;
    try {
      await invoke('cloud_sign_out');
      cloudStatus.textContent = 'Signed out.';
    } catch (error) {
      cloudStatus.textContent = errorText(error);
    } finally {
      signOutButton.disabled = false;
      openCloudButton.focus();
    }
  }

  function cloudRow(project) {
    const access = ACCESS_LABELS.get(project.access) ?? String(project.access ?? '');
    const row = projectButton(project.name, access, () => openCloudProject(row, project));
    row.dataset.uid = project.uid;
    return row;
  }

  async function openCloudProject(row, project) {
    if (openingCloud) return;
    openingCloud = true;
    cloudStatus.textContent = 'Opening ' + project.name + '…';
    try {
      await invoke('open_cloud_project', { uid: project.uid });
      lastCloudRow = row;
      cloudStatus.textContent = '';
    } catch (error) {
      cloudStatus.textContent = errorText(error);
    } finally {
      openingCloud = false;
    }
  }

  // ---- Recent projects ----

  // The stored list may have been written by another version or damaged by hand.
  function readRecent() {
    try {
      const value = JSON.parse(localStorage.getItem(RECENT_KEY) ?? '[]');
      return Array.isArray(value) ? value.filter((entry) => typeof entry === 'string') : [];
    } catch {
      return [];
    }
  }

  function writeRecent(paths) {
    try {
      localStorage.setItem(RECENT_KEY, JSON.stringify(paths));
    } catch {
      // A full or unavailable store only costs the list its latest change.
    }
    renderRecent();
  }

  function addRecent(path) {
    if (typeof path !== 'string') return;
    writeRecent([path, ...readRecent().filter((entry) => entry !== path)].slice(0, RECENT_LIMIT));
  }

  function forgetRecent() {
    if (forgettable === null) return;
    const path = forgettable;
    writeRecent(readRecent().filter((entry) => entry !== path));
    setStatus('');
  }

  function recentButton(path, beforeLaunch) {
    return projectButton(lastComponent(path), path, () => {
      if (beforeLaunch) beforeLaunch();
      launch(path);
    });
  }

  function renderRecent() {
    const paths = readRecent();
    recentSection.hidden = paths.length === 0;
    recentList.replaceChildren(...paths.map((path) => recentButton(path)));
  }

  function showOpenRecent() {
    const dialog = document.createElement('dialog');
    const heading = document.createElement('h2');
    heading.textContent = 'Open Recent';
    const close = () => dialog.close();
    const rows = readRecent().map((path) => recentButton(path, close));
    const cancel = document.createElement('button');
    cancel.textContent = 'Cancel';
    cancel.addEventListener('click', close);
    dialog.append(heading, ...rows, cancel);
    dialog.addEventListener('close', () => dialog.remove());
    document.body.append(dialog);
    dialog.showModal();
  }

  // ---- Updates ----

  async function showAppInfo() {
    const name = kavlo.app.getName().then((text) => {
      if (text === STAGING_NAME) byId('app-name').textContent = text;
    });
    const version = kavlo.app.getVersion().then((text) => {
      byId('version').textContent = text;
    });
    await Promise.allSettled([name, version]);
  }

  // A background check stays silent unless it finds an update.
  async function checkUpdates({ background }) {
    if (checkButton.disabled) return;
    checkButton.disabled = true;
    updateStatus.textContent = background ? '' : 'Checking for updates…';
    installButton.hidden = true;
    offeredVersion = null;
    try {
      const update = await invoke('check_updates');
      if (update) {
        const [version, notes] = update;
        offeredVersion = version;
        updateStatus.textContent =
          'Version ' + version + ' is available.' + (notes ? ' ' + notes : '');
        installButton.hidden = false;
      } else if (!background) {
        updateStatus.textContent = 'You have the latest version.';
      }
    } catch (error) {
      if (!background) updateStatus.textContent = errorText(error);
    } finally {
      checkButton.disabled = false;
    }
  }

  async function installUpdate() {
    if (!offeredVersion) return;
    checkButton.disabled = true;
    installButton.disabled = true;
    updateStatus.textContent = 'Downloading and installing the update…';
    try {
      await invoke('install_update', { version: offeredVersion });
      updateStatus.textContent = 'Restarting…';
    } catch (error) {
      updateStatus.textContent = errorText(error);
      checkButton.disabled = false;
      installButton.disabled = false;
    }
  }

  // ---- Native menu ----

  function enabledLabels() {
    if (document.querySelector('dialog[open]')) return [];
    const labels = [NEW_WINDOW, 'Keyboard Shortcuts'];
    for (const [label, id] of MENU_BUTTONS) {
      const button = byId(id);
      if (!button.disabled && !button.hidden) labels.push(label);
    }
    if (readRecent().length) labels.push(OPEN_RECENT);
    return labels;
  }

  function syncMenu() {
    const enabled = enabledLabels();
    const snapshot = JSON.stringify(enabled);
    if (snapshot === lastMenuSnapshot) return;
    lastMenuSnapshot = snapshot;
    invoke('update_menu', { enabled, checked: [] }).catch(() => {
      // The shell may not hold this list: let the next sync send it again.
      if (lastMenuSnapshot === snapshot) lastMenuSnapshot = '';
    });
  }

  function perform(label) {
    if (!enabledLabels().includes(label)) return;
    if (label === NEW_WINDOW) {
      invoke('new_project_window').catch(showError);
    } else if (label === OPEN_RECENT) {
      showOpenRecent();
    } else {
      const entry = MENU_BUTTONS.find(([name]) => name === label);
      if (entry) byId(entry[1]).click();
    }
  }

  // ---- Page events ----

  function projectClosed(event) {
    openCloudButton.disabled = false;
    if (lastCloudRow) {
      lastCloudRow.focus();
      lastCloudRow = null;
    }
    renderRecent();
    for (const id of ['import-project', 'open-project', 'new-project']) byId(id).disabled = false;
    syncMenu();
    perform(event.detail);
  }

  function performStartRequest() {
    const start = window.__kavloStart;
    if (!start || typeof start !== 'object') return;
    if (typeof start.project === 'string' && start.project) {
      openGiven(start.project).catch(showError);
    } else if (typeof start.action === 'string') {
      perform(start.action);
    }
  }

  function onClick(id, action) {
    byId(id).addEventListener('click', () => action().catch(showError));
  }

  onClick('open-project', openProject);
  onClick('new-project', newProject);
  onClick('import-project', importFont);
  byId('open-cloud').addEventListener('click', listCloudProjects);
  signOutButton.addEventListener('click', signOut);
  checkButton.addEventListener('click', () => checkUpdates({ background: false }));
  installButton.addEventListener('click', installUpdate);
  dismissButton.addEventListener('click', () => setStatus(''));
  forgetButton.addEventListener('click', forgetRecent);

  window.addEventListener('desktop-menu', (event) => perform(event.detail));
  window.addEventListener('desktop-open', (event) => {
    if (typeof event.detail === 'string' && event.detail) openGiven(event.detail).catch(showError);
  });
  window.addEventListener('project-closed', projectClosed);
  window.addEventListener('desktop-notice', (event) => setStatus(String(event.detail), { error: true }));
  window.addEventListener('family-created', (event) => addRecent(event.detail));
  window.addEventListener('storage', (event) => {
    if (event.key === RECENT_KEY || event.key === null) renderRecent();
  });
  window.addEventListener(
    'load',
    () => {
      loadCharsets();
      checkUpdates({ background: true });
      performStartRequest();
    },
    { once: true },
  );

  renderRecent();
  showAppInfo();
  syncMenu();
  new MutationObserver(syncMenu).observe(document.body, {
    subtree: true,
    childList: true,
    attributes: true,
    attributeFilter: ['disabled', 'hidden', 'open'],
  });
})();
