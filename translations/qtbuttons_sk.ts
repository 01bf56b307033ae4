<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<!-- Qt's standard buttons in Slovak, written as Debian's qtbase_sk writes its dialogs
     (which lacks these texts): loaded with it in the Slovak window. Kept by hand; the
     update_translations target does not touch this file. -->
<TS version="2.1" language="sk_SK">
<context>
    <name>QPlatformTheme</name>
    <message><source>OK</source><translation>OK</translation></message>
    <message><source>Save</source><translation>Uložiť</translation></message>
    <message><source>Save All</source><translation>Uložiť všetko</translation></message>
    <message><source>Open</source><translation>Otvoriť</translation></message>
    <message><source>&amp;Yes</source><translation>Án&amp;o</translation></message>
    <message><source>Yes to &amp;All</source><translation>Áno &amp;všetkým</translation></message>
    <message><source>&amp;No</source><translation>&amp;Nie</translation></message>
    <message><source>N&amp;o to All</source><translation>Ni&amp;e všetkým</translation></message>
    <message><source>Abort</source><translation>Prerušiť</translation></message>
    <message><source>Retry</source><translation>Skúsiť znova</translation></message>
    <message><source>Ignore</source><translation>Ignorovať</translation></message>
    <message><source>Close</source><translation>Zatvoriť</translation></message>
    <message><source>Cancel</source><translation>Zrušiť</translation></message>
    <message><source>Discard</source><translation>Zahodiť</translation></message>
    <message><source>Help</source><translation>Pomocník</translation></message>
    <message><source>Apply</source><translation>Použiť</translation></message>
    <message><source>Reset</source><translation>Vynulovať</translation></message>
    <message><source>Restore Defaults</source><translation>Obnoviť predvolené</translation></message>
</context>
</TS>
