// The one way to the kavlo shell: its commands by name. Outside kavlo (a plain browser) there is
// no bridge and every command fails with a text saying so.

/** @param {string} name @param {Record<string, unknown>} [args] @returns {Promise<any>} */
export function invoke(name, args = {}) {
  const bridge = /** @type {any} */ (window).kavlo;
  if (!bridge || typeof bridge.invoke !== 'function') {
    return Promise.reject(new Error('No desktop bridge: this page runs outside kavlo.'));
  }
  return bridge.invoke(name, args);
}

export function hasBridge() {
  const bridge = /** @type {any} */ (window).kavlo;
  return !!bridge && typeof bridge.invoke === 'function';
}
