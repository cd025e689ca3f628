/*
 * Saves a widget as a PNG. The widget is wrapped in a paintable and snapshotted at its allocated
 * size into a render node, and cairo draws that node onto an ARGB image surface of the same size,
 * which is then written to the file.
 */
#include "ui/gtk/Snapshot.h"

#include <gtk/gtk.h>

namespace kivra::gtk {

bool SaveWidgetPng(Gtk::Widget& widget, const std::string& path) {
    const int width = widget.get_width();
    const int height = widget.get_height();
    // A widget that has not been allocated has no size to draw at.
    if (width <= 0 || height <= 0) {
        return false;
    }
    GdkPaintable* paintable = gtk_widget_paintable_new(widget.gobj());
    GtkSnapshot* snapshot = gtk_snapshot_new();
    gdk_paintable_snapshot(paintable, snapshot, width, height);
    GskRenderNode* node = gtk_snapshot_free_to_node(snapshot);
    g_object_unref(paintable);
    if (!node) {
        return false;  // a layout is pending: nothing to draw until the next frame
    }
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, height);
    cairo_t* cr = cairo_create(surface);
    gsk_render_node_draw(node, cr);
    gsk_render_node_unref(node);
    cairo_destroy(cr);
    // The result is kept so that the surface is destroyed whether or not the write succeeded.
    const bool saved = cairo_surface_write_to_png(surface, path.c_str()) == CAIRO_STATUS_SUCCESS;
    cairo_surface_destroy(surface);
    return saved;
}

}  // namespace kivra::gtk
