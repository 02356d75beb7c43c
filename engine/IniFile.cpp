// placeholder until the INI layer lands
