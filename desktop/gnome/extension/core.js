// The part of Zanifa that lives in GNOME Shell, shared by both entry files. It serves one program:
// the connection that claimed it first. Everything it holds (grabs, HUD) goes when that program's
// bus name vanishes or the program stops answering.
//
// Written without import or export statements so that the legacy importer (43, 44) can read it as
// it is; the module build for 45+ appends the export.

const BUS_PATH = '/app/zanifa/Shell';
const BUS_INTERFACE = 'app.zanifa.Shell';
const CLIENT_PATH = '/app/zanifa/Client';
const CLIENT_INTERFACE = 'app.zanifa.Client';
const ERROR_NOT_OWNER = 'app.zanifa.Shell.Error.NotOwner';
const ERROR_FAILED = 'app.zanifa.Shell.Error.Failed';
const VERSION = '1';

const PING_INTERVAL_MS = 200;
const PING_TIMEOUT_MS = 500;
// Our own keys must pass the grabs: a held key among them is lifted while it is sent, and held
// again once the seat has delivered it.
const REGRAB_DELAY_MS = 40;
const CLIPBOARD_TIMEOUT_MS = 2000;
const CLIPBOARD_TYPE_LIMIT = 32 * 1024 * 1024;
// One type only can be restored from here: the richest text type offered.
const TEXT_TYPES = ['text/plain;charset=utf-8', 'UTF8_STRING', 'text/plain', 'STRING', 'TEXT'];

const INTERFACE_XML = `
<node>
  <interface name="${BUS_INTERFACE}">
    <method name="Claim"><arg type="s" direction="out" name="version"/></method>
    <method name="Ping"><arg type="s" direction="out" name="version"/></method>
    <method name="SetHold">
      <arg type="as" direction="in" name="appIds"/>
      <arg type="as" direction="in" name="keys"/>
      <arg type="as" direction="in" name="everywhere"/>
    </method>
    <method name="GetFocus">
      <arg type="s" direction="out" name="appId"/>
      <arg type="(iiii)" direction="out" name="rect"/>
    </method>
    <method name="SendKeys"><arg type="a(ub)" direction="in" name="keys"/></method>
    <method name="SaveClipboard"><arg type="a{say}" direction="out" name="contents"/></method>
    <method name="RestoreClipboard">
      <arg type="a{say}" direction="in" name="contents"/>
      <arg type="s" direction="out" name="restoredType"/>
    </method>
    <method name="ShowHud">
      <arg type="s" direction="in" name="text"/>
      <arg type="i" direction="in" name="x"/>
      <arg type="i" direction="in" name="y"/>
    </method>
    <method name="HideHud"/>
    <signal name="KeyGrabbed">
      <arg type="s" name="key"/>
      <arg type="s" name="appId"/>
      <arg type="u" name="time"/>
    </signal>
    <signal name="FocusChanged">
      <arg type="s" name="appId"/>
      <arg type="(iiii)" name="rect"/>
    </signal>
    <signal name="HoldReleased"><arg type="s" name="reason"/></signal>
  </interface>
</node>`;

function windowIds(win) {
    if (!win)
        return [];
    const ids = [win.get_wm_class(), win.get_gtk_application_id(), win.get_sandboxed_app_id(),
        win.get_wm_class_instance()];
    return ids.filter(id => id);
}

function createService(gi) {
    const {Clutter, Gio, GLib, Meta, Shell, St, Main} = gi;

    // The key of an accelerator such as "<Control><Alt>r", as a keysym; undefined when unknown.
    const acceleratorKeyval = accelerator => {
        const name = accelerator.replace(/<[^>]*>/g, '');
        return Clutter[`KEY_${name}`] ?? Clutter[`KEY_${name.toLowerCase()}`];
    };

    class Service {
        constructor() {
            this._owner = null;
            this._ownerWatch = 0;
            this._hold = {appIds: [], keys: [], everywhere: []};
            this._grabs = new Map();  // accelerator → action
            this._suspended = new Set();  // held keys lifted while our own pass
            this._regrabSource = 0;
            this._pingSource = 0;
            this._pingPending = false;
            this._pingCancellable = null;
            this._hud = null;
            this._keyboard = null;

            this._display = global.display;
            this._focusHandler = this._display.connect('notify::focus-window', () => this._onFocus());
            this._acceleratorHandler = this._display.connect('accelerator-activated',
                (_display, action, _device, time) => this._onAccelerator(action, time));
            this._dbus = Gio.DBusExportedObject.wrapJSObject(INTERFACE_XML, this);
            this._dbus.export(Gio.DBus.session, BUS_PATH);
        }

        destroy() {
            this._release();
            this._dbus.unexport();
            this._display.disconnect(this._focusHandler);
            this._display.disconnect(this._acceleratorHandler);
            this._keyboard = null;
        }

        // Every call passes here: only the owner is served.
        _accept(invocation) {
            if (this._owner !== null && invocation.get_sender() === this._owner)
                return true;
            invocation.return_dbus_error(ERROR_NOT_OWNER, 'This interface serves the program that claimed it');
            return false;
        }

        ClaimAsync(_params, invocation) {
            const sender = invocation.get_sender();
            if (this._owner !== null && sender !== this._owner) {
                invocation.return_dbus_error(ERROR_NOT_OWNER, 'Claimed by another program');
                return;
            }
            if (this._owner === null) {
                this._owner = sender;
                this._ownerWatch = Gio.bus_watch_name_on_connection(Gio.DBus.session, sender,
                    Gio.BusNameWatcherFlags.NONE, null, () => this._release());
            }
            invocation.return_value(new GLib.Variant('(s)', [VERSION]));
        }

        PingAsync(_params, invocation) {
            if (this._accept(invocation))
                invocation.return_value(new GLib.Variant('(s)', [VERSION]));
        }

        SetHoldAsync([appIds, keys, everywhere], invocation) {
            if (!this._accept(invocation))
                return;
            this._hold = {
                appIds: appIds.map(id => id.toLowerCase()),
                keys,
                everywhere,
            };
            this._applyHold();
            invocation.return_value(null);
        }

        GetFocusAsync(_params, invocation) {
            if (this._accept(invocation))
                invocation.return_value(new GLib.Variant('(s(iiii))', this._focus()));
        }

        SendKeysAsync([keys], invocation) {
            if (!this._accept(invocation))
                return;
            if (this._keyboard === null) {
                this._keyboard = Clutter.get_default_backend().get_default_seat()
                    .create_virtual_device(Clutter.InputDeviceType.KEYBOARD_DEVICE);
            }
            this._suspendGrabs(keys.map(([keyval]) => keyval));
            for (const [keyval, pressed] of keys) {
                this._keyboard.notify_keyval(GLib.get_monotonic_time(), keyval,
                    pressed ? Clutter.KeyState.PRESSED : Clutter.KeyState.RELEASED);
            }
            this._scheduleRegrab();
            invocation.return_value(null);
        }

        SaveClipboardAsync(_params, invocation) {
            if (!this._accept(invocation))
                return;
            const selection = this._display.get_selection();
            const types = selection.get_mimetypes(Meta.SelectionType.SELECTION_CLIPBOARD);
            const contents = {};
            const cancellable = new Gio.Cancellable();
            const timeout = GLib.timeout_add(GLib.PRIORITY_DEFAULT, CLIPBOARD_TIMEOUT_MS, () => {
                cancellable.cancel();
                return GLib.SOURCE_REMOVE;
            });
            let left = types.length;
            const done = () => {
                if (--left > 0)
                    return;
                GLib.source_remove(timeout);
                invocation.return_value(new GLib.Variant('(a{say})', [contents]));
            };
            if (left === 0) {
                left = 1;
                done();
                return;
            }
            for (const type of types) {
                const stream = Gio.MemoryOutputStream.new_resizable();
                selection.transfer_async(Meta.SelectionType.SELECTION_CLIPBOARD, type, -1, stream,
                    cancellable, (source, result) => {
                        try {
                            source.transfer_finish(result);
                            stream.close(null);
                            const bytes = stream.steal_as_bytes();
                            if (bytes.get_size() <= CLIPBOARD_TYPE_LIMIT)
                                contents[type] = bytes.toArray();
                        } catch (e) {
                            log(`Zanifa: clipboard type ${type} not read: ${e.message}`);
                        }
                        done();
                    });
            }
        }

        RestoreClipboardAsync([contents], invocation) {
            if (!this._accept(invocation))
                return;
            const type = TEXT_TYPES.find(t => t in contents);
            if (type === undefined) {
                invocation.return_value(new GLib.Variant('(s)', ['']));
                return;
            }
            try {
                const source = Meta.SelectionSourceMemory.new(type, new GLib.Bytes(contents[type]));
                this._display.get_selection().set_owner(Meta.SelectionType.SELECTION_CLIPBOARD, source);
                invocation.return_value(new GLib.Variant('(s)', [type]));
            } catch (e) {
                invocation.return_dbus_error(ERROR_FAILED, e.message);
            }
        }

        ShowHudAsync([text, x, y], invocation) {
            if (!this._accept(invocation))
                return;
            if (this._hud === null) {
                this._hud = new St.Label({
                    style: 'background-color: rgba(32, 32, 36, 0.92); color: #ffffff; ' +
                        'padding: 6px 12px; border-radius: 8px; font-size: 11pt;',
                    reactive: false,
                });
                Main.layoutManager.addTopChrome(this._hud, {affectsInputRegion: false});
            }
            this._hud.text = text;
            this._hud.set_position(x, y);
            this._hud.show();
            invocation.return_value(null);
        }

        HideHudAsync(_params, invocation) {
            if (!this._accept(invocation))
                return;
            this._removeHud();
            invocation.return_value(null);
        }

        _removeHud() {
            if (this._hud === null)
                return;
            Main.layoutManager.removeChrome(this._hud);
            this._hud.destroy();
            this._hud = null;
        }

        _focus() {
            const win = this._display.focus_window;
            if (!win)
                return ['', [0, 0, 0, 0]];
            const r = win.get_frame_rect();
            return [windowIds(win)[0] ?? '', [r.x, r.y, r.width, r.height]];
        }

        _focusIsListed() {
            const ids = windowIds(this._display.focus_window).map(id => id.toLowerCase());
            return ids.some(id => this._hold.appIds.includes(id));
        }

        _onFocus() {
            // The hold set follows focus here, before any key can reach the new window.
            this._applyHold();
            if (this._owner !== null) {
                Gio.DBus.session.emit_signal(this._owner, BUS_PATH, BUS_INTERFACE, 'FocusChanged',
                    new GLib.Variant('(s(iiii))', this._focus()));
            }
        }

        _onAccelerator(action, time) {
            for (const [key, grabbed] of this._grabs) {
                if (grabbed !== action || this._owner === null)
                    continue;
                Gio.DBus.session.emit_signal(this._owner, BUS_PATH, BUS_INTERFACE, 'KeyGrabbed',
                    new GLib.Variant('(ssu)', [key, this._focus()[0], time]));
                return;
            }
        }

        _wantedKeys() {
            if (this._owner === null)
                return new Set();
            const keys = new Set(this._hold.everywhere);
            if (this._focusIsListed())
                this._hold.keys.forEach(k => keys.add(k));
            this._suspended.forEach(k => keys.delete(k));
            return keys;
        }

        _applyHold() {
            const wanted = this._wantedKeys();
            for (const [key, action] of this._grabs) {
                if (wanted.has(key))
                    continue;
                this._display.ungrab_accelerator(action);
                Main.wm.allowKeybinding(Meta.external_binding_name_for_action(action), Shell.ActionMode.NONE);
                this._grabs.delete(key);
            }
            for (const key of wanted) {
                if (this._grabs.has(key))
                    continue;
                const action = this._display.grab_accelerator(key, Meta.KeyBindingFlags.IGNORE_AUTOREPEAT);
                if (action === Meta.KeyBindingAction.NONE) {
                    log(`Zanifa: the shell refused to hold ${key}`);
                    continue;
                }
                Main.wm.allowKeybinding(Meta.external_binding_name_for_action(action), Shell.ActionMode.NORMAL);
                this._grabs.set(key, action);
            }
            this._watchOwner();
        }

        _suspendGrabs(keyvals) {
            for (const key of this._grabs.keys()) {
                if (keyvals.includes(acceleratorKeyval(key)))
                    this._suspended.add(key);
            }
            this._applyHold();
        }

        _scheduleRegrab() {
            if (this._regrabSource)
                GLib.source_remove(this._regrabSource);
            this._regrabSource = GLib.timeout_add(GLib.PRIORITY_DEFAULT, REGRAB_DELAY_MS, () => {
                this._regrabSource = 0;
                this._suspended.clear();
                this._applyHold();
                return GLib.SOURCE_REMOVE;
            });
        }

        // While anything is held, a program that stopped answering must not keep it.
        _watchOwner() {
            const active = this._grabs.size > 0 || this._suspended.size > 0;
            if (active && !this._pingSource) {
                this._pingSource = GLib.timeout_add(GLib.PRIORITY_DEFAULT, PING_INTERVAL_MS, () => {
                    this._ping();
                    return GLib.SOURCE_CONTINUE;
                });
            } else if (!active && this._pingSource) {
                GLib.source_remove(this._pingSource);
                this._pingSource = 0;
            }
        }

        _ping() {
            if (this._pingPending || this._owner === null)
                return;
            this._pingPending = true;
            const cancellable = new Gio.Cancellable();
            this._pingCancellable = cancellable;
            Gio.DBus.session.call(this._owner, CLIENT_PATH, CLIENT_INTERFACE, 'Ping', null, null,
                Gio.DBusCallFlags.NO_AUTO_START, PING_TIMEOUT_MS, cancellable, (connection, result) => {
                    if (cancellable.is_cancelled())
                        return;
                    this._pingPending = false;
                    try {
                        connection.call_finish(result);
                    } catch (e) {
                        this._dropHold('unanswered');
                    }
                });
        }

        _dropHold(reason) {
            this._hold = {appIds: [], keys: [], everywhere: []};
            this._applyHold();
            if (this._owner !== null) {
                Gio.DBus.session.emit_signal(this._owner, BUS_PATH, BUS_INTERFACE, 'HoldReleased',
                    new GLib.Variant('(s)', [reason]));
            }
        }

        _release() {
            if (this._ownerWatch) {
                Gio.bus_unwatch_name(this._ownerWatch);
                this._ownerWatch = 0;
            }
            if (this._regrabSource) {
                GLib.source_remove(this._regrabSource);
                this._regrabSource = 0;
            }
            if (this._pingCancellable !== null)
                this._pingCancellable.cancel();
            this._pingCancellable = null;
            this._pingPending = false;
            this._owner = null;
            this._suspended.clear();
            this._hold = {appIds: [], keys: [], everywhere: []};
            this._applyHold();
            this._removeHud();
        }
    }

    return new Service();
}
