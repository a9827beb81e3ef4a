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
const VERSION = '2';

const PING_INTERVAL_MS = 200;
const PING_TIMEOUT_MS = 500;
// Our own keys must pass the grabs: a held key among them is lifted while it is sent, and held
// again once the seat has delivered it.
const REGRAB_DELAY_MS = 40;
const CLIPBOARD_TIMEOUT_MS = 2000;
const CLIPBOARD_TYPE_LIMIT = 32 * 1024 * 1024;
// One type only can be restored from here: the richest text type offered.
const TEXT_TYPES = ['text/plain;charset=utf-8', 'UTF8_STRING', 'text/plain', 'STRING', 'TEXT'];
// The focused window: id, WM_CLASS class and instance, GTK application id, sandboxed app id, pid,
// whether it is an X11 client, its frame and its buffer (the surface, shadows included).
const FOCUS_TYPE = '(tssssub(iiii)(iiii))';

const INTERFACE_XML = `
<node>
  <interface name="${BUS_INTERFACE}">
    <method name="Version"><arg type="s" direction="out" name="version"/></method>
    <method name="Claim"><arg type="s" direction="out" name="version"/></method>
    <method name="Ping"><arg type="s" direction="out" name="version"/></method>
    <method name="Unclaim"/>
    <method name="SetHold">
      <arg type="a{sas}" direction="in" name="apps"/>
      <arg type="t" direction="in" name="window"/>
      <arg type="as" direction="in" name="windowKeys"/>
      <arg type="as" direction="in" name="everywhere"/>
    </method>
    <method name="GetFocus"><arg type="${FOCUS_TYPE}" direction="out" name="focus"/></method>
    <method name="SendKeys">
      <arg type="a(ub)" direction="in" name="keys"/>
      <arg type="as" direction="in" name="lift"/>
    </method>
    <method name="SaveClipboard"><arg type="a{say}" direction="out" name="contents"/></method>
    <method name="RestoreClipboard">
      <arg type="a{say}" direction="in" name="contents"/>
      <arg type="s" direction="out" name="restoredType"/>
    </method>
    <method name="ShowHud">
      <arg type="s" direction="in" name="text"/>
      <arg type="i" direction="in" name="x"/>
      <arg type="i" direction="in" name="y"/>
      <arg type="b" direction="in" name="above"/>
    </method>
    <method name="HideHud"/>
    <method name="SetMenu">
      <arg type="s" direction="in" name="title"/>
      <arg type="a(ssu)" direction="in" name="items"/>
    </method>
    <signal name="KeyGrabbed">
      <arg type="s" name="key"/>
      <arg type="t" name="window"/>
      <arg type="u" name="time"/>
    </signal>
    <signal name="FocusChanged"><arg type="${FOCUS_TYPE}" name="focus"/></signal>
    <signal name="ClipboardChanged"><arg type="as" name="types"/></signal>
    <signal name="HoldReleased"><arg type="s" name="reason"/></signal>
    <signal name="MenuActivated"><arg type="s" name="id"/></signal>
  </interface>
</node>`;

// SetMenu item flags.
const MENU_CHECKABLE = 1;
const MENU_CHECKED = 2;
const MENU_DISABLED = 4;
const MENU_SEPARATOR = 8;
const MENU_HIDDEN = 16;

function emptyHold() {
    return {apps: new Map(), window: 0, windowKeys: [], everywhere: []};
}

function windowIds(win) {
    if (!win)
        return [];
    const ids = [win.get_wm_class(), win.get_gtk_application_id(), win.get_sandboxed_app_id(),
        win.get_wm_class_instance()];
    return ids.filter(id => id);
}

// The key of an accelerator such as "<Control><Alt>0x1b", without its modifiers.
function acceleratorKey(accelerator) {
    return accelerator.replace(/<[^>]*>/g, '');
}

function createService(gi) {
    const {Clutter, Gio, GLib, Meta, Shell, St, Main, PanelMenu, PopupMenu} = gi;

    class Service {
        constructor() {
            this._owner = null;
            this._ownerWatch = 0;
            this._hold = emptyHold();
            this._grabs = new Map();  // accelerator → action
            this._suspended = new Set();  // key names lifted while our own pass
            this._regrabSource = 0;
            this._pingSource = 0;
            this._pingPending = false;
            this._pingCancellable = null;
            this._hud = null;
            this._indicator = null;
            this._keyboard = null;

            this._display = global.display;
            this._selection = this._display.get_selection();
            this._selectionHandler = this._selection.connect('owner-changed',
                (_selection, type) => this._onSelection(type));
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
            this._selection.disconnect(this._selectionHandler);
            this._keyboard = null;
        }

        // Every call passes here: only the owner is served.
        _accept(invocation) {
            if (this._owner !== null && invocation.get_sender() === this._owner)
                return true;
            invocation.return_dbus_error(ERROR_NOT_OWNER, 'This interface serves the program that claimed it');
            return false;
        }

        // Open to every caller: the program asks before it claims.
        VersionAsync(_params, invocation) {
            invocation.return_value(new GLib.Variant('(s)', [VERSION]));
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

        UnclaimAsync(_params, invocation) {
            if (!this._accept(invocation))
                return;
            this._release();
            invocation.return_value(null);
        }

        PingAsync(_params, invocation) {
            if (this._accept(invocation))
                invocation.return_value(new GLib.Variant('(s)', [VERSION]));
        }

        SetHoldAsync([apps, window, windowKeys, everywhere], invocation) {
            if (!this._accept(invocation))
                return;
            const byApp = new Map();
            for (const [id, keys] of Object.entries(apps))
                byApp.set(id.toLowerCase(), keys);
            this._hold = {apps: byApp, window, windowKeys, everywhere};
            this._applyHold();
            invocation.return_value(null);
        }

        GetFocusAsync(_params, invocation) {
            if (this._accept(invocation))
                invocation.return_value(new GLib.Variant(`(${FOCUS_TYPE})`, [this._focus()]));
        }

        // Keys by evdev code, so that they mean the same keys whatever layout is active.
        SendKeysAsync([keys, lift], invocation) {
            if (!this._accept(invocation))
                return;
            if (this._keyboard === null) {
                this._keyboard = Clutter.get_default_backend().get_default_seat()
                    .create_virtual_device(Clutter.InputDeviceType.KEYBOARD_DEVICE);
            }
            if (lift.length > 0) {
                lift.forEach(k => this._suspended.add(k));
                this._applyHold();
            }
            for (const [code, pressed] of keys) {
                this._keyboard.notify_key(GLib.get_monotonic_time(), code,
                    pressed ? Clutter.KeyState.PRESSED : Clutter.KeyState.RELEASED);
            }
            if (lift.length > 0)
                this._scheduleRegrab();
            invocation.return_value(null);
        }

        SaveClipboardAsync(_params, invocation) {
            if (!this._accept(invocation))
                return;
            const selection = this._selection;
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
                this._selection.set_owner(Meta.SelectionType.SELECTION_CLIPBOARD, source);
                invocation.return_value(new GLib.Variant('(s)', [type]));
            } catch (e) {
                invocation.return_dbus_error(ERROR_FAILED, e.message);
            }
        }

        // At (x, y) as its top-left corner, or, `above`, centred above that point.
        ShowHudAsync([text, x, y, above], invocation) {
            if (!this._accept(invocation))
                return;
            if (this._hud === null) {
                this._hud = new St.Label({
                    name: 'zanifa-hud',
                    style: 'background-color: rgba(32, 32, 36, 0.92); color: #ffffff; ' +
                        'padding: 6px 12px; border-radius: 8px; font-size: 11pt;',
                    reactive: false,
                });
                Main.layoutManager.addTopChrome(this._hud, {affectsInputRegion: false});
            }
            this._hud.text = text;
            this._hud.show();
            const [, width] = this._hud.get_preferred_width(-1);
            const [, height] = this._hud.get_preferred_height(width);
            if (above) {
                x -= width / 2;
                y -= height;
            }
            // Kept on the monitor that holds the point.
            const monitors = Main.layoutManager.monitors;
            const m = monitors.find(r => x >= r.x && x < r.x + r.width && y >= r.y && y < r.y + r.height) ??
                Main.layoutManager.primaryMonitor;
            if (m) {
                x = Math.max(m.x, Math.min(x, m.x + m.width - width));
                y = Math.max(m.y, Math.min(y, m.y + m.height - height));
            }
            this._hud.set_position(Math.round(x), Math.round(y));
            invocation.return_value(null);
        }

        HideHudAsync(_params, invocation) {
            if (!this._accept(invocation))
                return;
            this._removeHud();
            invocation.return_value(null);
        }

        // The top-bar indicator with the program's status menu (GNOME has no tray).
        SetMenuAsync([title, items], invocation) {
            if (!this._accept(invocation))
                return;
            if (this._indicator === null) {
                this._indicator = new PanelMenu.Button(0.0, 'Zanifa', false);
                this._indicatorLabel = new St.Label({
                    text: title,
                    y_align: Clutter.ActorAlign.CENTER,
                    style: 'font-weight: bold;',
                });
                this._indicator.add_child(this._indicatorLabel);
                Main.panel.addToStatusArea('zanifa-indicator', this._indicator);
            }
            this._indicatorLabel.text = title;
            const menu = this._indicator.menu;
            menu.removeAll();
            for (const [id, label, flags] of items) {
                if (flags & MENU_HIDDEN)
                    continue;
                if (flags & MENU_SEPARATOR) {
                    menu.addMenuItem(new PopupMenu.PopupSeparatorMenuItem());
                    continue;
                }
                const item = flags & MENU_CHECKABLE
                    ? new PopupMenu.PopupSwitchMenuItem(label, Boolean(flags & MENU_CHECKED))
                    : new PopupMenu.PopupMenuItem(label);
                item.setSensitive(!(flags & MENU_DISABLED));
                item.connect('activate', () => this._emit('MenuActivated', '(s)', [id]));
                menu.addMenuItem(item);
            }
            invocation.return_value(null);
        }

        _removeIndicator() {
            if (this._indicator === null)
                return;
            this._indicator.destroy();
            this._indicator = null;
            this._indicatorLabel = null;
        }

        _emit(name, type, values) {
            if (this._owner !== null) {
                Gio.DBus.session.emit_signal(this._owner, BUS_PATH, BUS_INTERFACE, name,
                    new GLib.Variant(type, values));
            }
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
                return [0, '', '', '', '', 0, false, [0, 0, 0, 0], [0, 0, 0, 0]];
            const f = win.get_frame_rect();
            const b = win.get_buffer_rect();
            return [win.get_id(), win.get_wm_class() ?? '', win.get_wm_class_instance() ?? '',
                win.get_gtk_application_id() ?? '', win.get_sandboxed_app_id() ?? '',
                Math.max(win.get_pid(), 0), win.get_client_type() === Meta.WindowClientType.X11,
                [f.x, f.y, f.width, f.height], [b.x, b.y, b.width, b.height]];
        }

        _onFocus() {
            // The hold set follows focus here, before any key can reach the new window.
            this._applyHold();
            this._emit('FocusChanged', `(${FOCUS_TYPE})`, [this._focus()]);
        }

        _onSelection(type) {
            if (type !== Meta.SelectionType.SELECTION_CLIPBOARD)
                return;
            this._emit('ClipboardChanged', '(as)',
                [this._selection.get_mimetypes(Meta.SelectionType.SELECTION_CLIPBOARD)]);
        }

        _onAccelerator(action, time) {
            for (const [key, grabbed] of this._grabs) {
                if (grabbed !== action)
                    continue;
                const win = this._display.focus_window;
                this._emit('KeyGrabbed', '(stu)', [key, win ? win.get_id() : 0, time]);
                return;
            }
        }

        // One set applies: the window's own, else its application's, else the one for everywhere.
        _wantedKeys() {
            if (this._owner === null)
                return new Set();
            const win = this._display.focus_window;
            let keys = this._hold.everywhere;
            if (win && this._hold.window !== 0 && win.get_id() === this._hold.window) {
                keys = this._hold.windowKeys;
            } else {
                const id = windowIds(win).map(i => i.toLowerCase()).find(i => this._hold.apps.has(i));
                if (id !== undefined)
                    keys = this._hold.apps.get(id);
            }
            return new Set(keys.filter(k => !this._suspended.has(acceleratorKey(k))));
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
            this._hold = emptyHold();
            this._applyHold();
            this._emit('HoldReleased', '(s)', [reason]);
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
            this._hold = emptyHold();
            this._applyHold();
            this._removeHud();
            this._removeIndicator();
        }
    }

    return new Service();
}
