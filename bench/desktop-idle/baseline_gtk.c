/* The least a GTK tray program costs while nothing happens: a hidden window and a status
 * icon in a running main loop, no web view. The baseline of process_cost.py. */
#include <gtk/gtk.h>

int main(int argc, char** argv)
{
    gtk_init(&argc, &argv);
    GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_title(GTK_WINDOW(window), "baseline");
    gtk_window_set_default_size(GTK_WINDOW(window), 380, 560);
    G_GNUC_BEGIN_IGNORE_DEPRECATIONS
    GtkStatusIcon* icon = gtk_status_icon_new_from_icon_name("dialog-information");
    gtk_status_icon_set_visible(icon, TRUE);
    G_GNUC_END_IGNORE_DEPRECATIONS
    g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), NULL);
    gtk_main();
    g_object_unref(icon);
    return 0;
}
