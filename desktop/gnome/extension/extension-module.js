// Entry for GNOME Shell 45 and later (ES modules).
import Clutter from 'gi://Clutter';
import Gio from 'gi://Gio';
import GLib from 'gi://GLib';
import Meta from 'gi://Meta';
import Shell from 'gi://Shell';
import St from 'gi://St';
import * as Main from 'resource:///org/gnome/shell/ui/main.js';
import * as PanelMenu from 'resource:///org/gnome/shell/ui/panelMenu.js';
import * as PopupMenu from 'resource:///org/gnome/shell/ui/popupMenu.js';
import {Extension} from 'resource:///org/gnome/shell/extensions/extension.js';

import {createService} from './core.js';

export default class ZanifaExtension extends Extension {
    enable() {
        this._service = createService({Clutter, Gio, GLib, Meta, Shell, St, Main, PanelMenu, PopupMenu});
    }

    disable() {
        this._service.destroy();
        this._service = null;
    }
}
