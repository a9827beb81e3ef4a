/* exported init */
// Entry for GNOME Shell 43 and 44 (legacy imports).
const {Clutter, Gio, GLib, Meta, Shell, St} = imports.gi;
const Main = imports.ui.main;
const PanelMenu = imports.ui.panelMenu;
const PopupMenu = imports.ui.popupMenu;
const Me = imports.misc.extensionUtils.getCurrentExtension();

class Extension {
    enable() {
        this._service = Me.imports.core.createService({Clutter, Gio, GLib, Meta, Shell, St, Main, PanelMenu, PopupMenu});
    }

    disable() {
        this._service.destroy();
        this._service = null;
    }
}

function init() {
    return new Extension();
}
