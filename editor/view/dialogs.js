// One small modal dialog for everything the menus ask: a title, a text field (one line or many)
// or a choice, and OK / Cancel. Resolves with what the user entered, or null when cancelled.

/**
 * @param {{title: string, label: string, multiline?: boolean, choices?: string[], value?: string}} what
 * @returns {Promise<string | null>}
 */
export function ask({ title, label, multiline = false, choices, value = '' }) {
  const dialog = /** @type {HTMLDialogElement} */ (document.getElementById('ask'));
  const form = /** @type {HTMLFormElement} */ (dialog.querySelector('form'));
  /** @type {HTMLElement} */ (dialog.querySelector('h2')).textContent = title;
  /** @type {HTMLElement} */ (dialog.querySelector('.label')).textContent = label;
  const slot = /** @type {HTMLElement} */ (dialog.querySelector('.field'));
  /** @type {HTMLInputElement | HTMLTextAreaElement | HTMLSelectElement} */
  let field;
  if (choices) {
    const select = document.createElement('select');
    select.append(...choices.map((choice) => new Option(choice, choice)));
    field = select;
  } else if (multiline) {
    const area = document.createElement('textarea');
    area.rows = 8;
    field = area;
  } else {
    field = document.createElement('input');
  }
  field.name = 'answer';
  field.value = value || field.value;
  slot.replaceChildren(field);
  return new Promise((resolve) => {
    /** @param {string | null} answer */
    const finish = (answer) => {
      dialog.removeEventListener('close', closed);
      resolve(answer);
    };
    // Esc closes the dialog without a submit. A close event comes a task later, so one of an
    // earlier question can arrive while this one is open: that one is not this question's.
    const closed = () => {
      if (!dialog.open) finish(null);
    };
    dialog.addEventListener('close', closed);
    form.onsubmit = (event) => {
      event.preventDefault();
      const ok = /** @type {HTMLButtonElement | null} */ (event.submitter)?.value !== 'cancel';
      finish(ok ? field.value : null);
      dialog.close(ok ? 'ok' : 'cancel');
    };
    dialog.returnValue = '';
    dialog.showModal();
    field.focus();
  });
}
