vantrell_add_resources(vantrell-install DESCRIPTION resources.res
  DEPENDS ../../resources/installtheme.bmp ../../resources/default.ico)
